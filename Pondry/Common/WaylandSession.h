#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace pondry {

// Under a Wayland desktop Pondry runs through XWayland, where global input, the drag selection
// and key grabs reach only the programs that run through XWayland too. The places that offer
// those features say so.
struct WaylandSession
{
    static bool detected() { return qgetenv("XDG_SESSION_TYPE").trimmed().toLower() == "wayland"; }

    static QString triggersNote()
    {
        return QStringLiteral("This is a Wayland session: shaking, holding a key and the screen edge open shelves "
                              "only during drags from programs that run through XWayland.");
    }
    static QString shortcutsNote()
    {
        return QStringLiteral("This is a Wayland session: these shortcuts work only while a program that runs "
                              "through XWayland is in front.");
    }
};

} // namespace pondry
