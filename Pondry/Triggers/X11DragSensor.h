#pragma once

#include "Triggers/DragSensor.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QHash>
#include <QSet>

namespace pondry {

// The drag monitor's view of an X11 display: presses from the global button listener, the
// drag selection's owner changes through XFixes, the dragged types from the source's
// XdndTypeList, buttons and modifiers from a pointer query, the active window's WM_CLASS.
// Programs of a native Wayland session are invisible to all of these.
class X11DragSensor final : public DragSensor, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    // MIME types shelves take: file lists, links, text, images, PDF and RTF.
    static bool isAcceptedType(const QByteArray &mimeType);

    explicit X11DragSensor(QObject *parent = nullptr);
    ~X11DragSensor() override;

    bool start() override;
    quint64 changeCount() const override { return m_changeCount; }
    std::optional<bool> offersAcceptedType() override;
    PointerState pointer() override;
    QPoint position() override;
    QStringList frontApplication() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    quint32 atom(const char *name);

    quint64 m_changeCount = 0;
    int m_selectionNotify = -1;
    quint32 m_dragSelection = 0;
    QHash<QByteArray, quint32> m_atoms;
};

} // namespace pondry
