#pragma once

#include <QAbstractNativeEventFilter>
#include <QColor>
#include <QObject>

#include <optional>

namespace pondry {

class SelectionOwnerWatch;

// The colours the display's XEmbed tray publishes for the icons it holds (_NET_SYSTEM_TRAY_COLORS
// on the window that owns _NET_SYSTEM_TRAY_S<screen>): an icon drawn in its foreground stands
// out from the panel as the panel's own text does. Followed while the program runs, through the
// X server's notices when the tray changes them (a panel switched between light and dark) or
// when another tray takes over.
class XEmbedTrayColors final : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    explicit XEmbedTrayColors(QObject *parent = nullptr);
    ~XEmbedTrayColors() override;

    // The tray's foreground colour; none without an XEmbed tray, when it publishes no colours,
    // and off X11.
    std::optional<QColor> foreground() const { return m_foreground; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

Q_SIGNALS:
    void changed();

private:
    // Finds the tray's window, listens for changes of its properties and reads its colours.
    void reread();

    SelectionOwnerWatch *m_owner = nullptr;
    quint32 m_window = 0;
    quint32 m_colorsAtom = 0;
    std::optional<QColor> m_foreground;
};

} // namespace pondry
