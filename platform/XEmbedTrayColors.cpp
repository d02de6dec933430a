/*
 * Keeps a copy of the tray's foreground colour in step with the X server. Two paths lead to
 * reread(): the owner watch's signal, and the native event filter when the colours property of the
 * current tray window changes. Each run looks the owner up afresh, so m_window follows the tray
 * and tells the filter whose notices count. Without an X connection the constructor sets up
 * nothing and the colour stays empty.
 */
#include "platform/XEmbedTrayColors.h"
#include "platform/SelectionOwnerWatch.h"
#include "platform/X11Connection.h"

#include <QCoreApplication>

#include <cstdlib>

namespace pondry {

namespace {

using X11::connection;

const QByteArray traySelectionPrefix = "_NET_SYSTEM_TRAY_S";

// Creates the atom when the server has none of that name yet, so a tray that publishes its colours
// later is still recognised. A failed request gives XCB_ATOM_NONE, which reread() takes as no
// colours.
xcb_atom_t atomNamed(xcb_connection_t *c, const QByteArray &name)
{
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t result = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atom);
    return result;
}

} // namespace

XEmbedTrayColors::XEmbedTrayColors(QObject *parent)
    : QObject(parent)
{
    xcb_connection_t *c = connection();
    if (!c)
        return;
    m_colorsAtom = atomNamed(c, "_NET_SYSTEM_TRAY_COLORS");
    m_owner = new SelectionOwnerWatch(traySelectionPrefix, this);
    connect(m_owner, &SelectionOwnerWatch::ownerChanged, this, &XEmbedTrayColors::reread);
    QCoreApplication::instance()->installNativeEventFilter(this);
    // Notices tell of changes only, so the present state is read once here.
    reread();
}

XEmbedTrayColors::~XEmbedTrayColors()
{
    // m_owner is set only where the filter was installed, so it stands for that too.
    if (m_owner && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void XEmbedTrayColors::reread()
{
    xcb_connection_t *c = connection();
    if (!c)
        return;
    const xcb_window_t window = SelectionOwnerWatch::owner(traySelectionPrefix);
    // Asked for once per window, and before the property is read: a change that falls between the
    // two then still brings a notice.
    if (window != m_window && window != XCB_WINDOW_NONE) {
        // The tray's window belongs to the panel: only its property changes are asked for.
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
    }
    m_window = window;

    std::optional<QColor> foreground;
    if (window != XCB_WINDOW_NONE && m_colorsAtom != XCB_ATOM_NONE) {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, m_colorsAtom, XCB_ATOM_CARDINAL, 0, 12), nullptr);
        // Foreground, error, warning and success, each as red, green and blue from 0 to 65535.
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= int(3 * sizeof(uint32_t))) {
            // Values are clamped before narrowing: 70000 becomes 65535, where a plain cast would
            // wrap it to 4464.
            const auto *values = static_cast<const uint32_t *>(xcb_get_property_value(reply));
            foreground = QColor::fromRgba64(quint16(qMin<uint32_t>(values[0], 0xFFFF)),
                                            quint16(qMin<uint32_t>(values[1], 0xFFFF)),
                                            quint16(qMin<uint32_t>(values[2], 0xFFFF)));
        }
        std::free(reply);
    }
    // Empty compares too, so a tray that goes away is signalled once.
    if (foreground == m_foreground)
        return;
    m_foreground = foreground;
    Q_EMIT changed();
}

bool XEmbedTrayColors::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (m_window == 0 || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
    if (notify->window == m_window && notify->atom == m_colorsAtom)
        reread();
    return false;
}

} // namespace pondry
