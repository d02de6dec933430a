/*
 * Plays the tray's side of the system tray protocol over a plain XCB connection. The constructor
 * makes the window, takes the selection, announces itself and then hooks the connection's socket
 * to Qt's event loop; if it fails on the way, started() stays false. From then on readEvents()
 * runs whenever the socket has data and passes each dock request to dock(), which moves the icon
 * into the tray's window and tells it so.
 */
#include "support/XEmbedTray.h"

#include <QByteArray>

#include <cstdlib>
#include <cstring>

namespace pondry::test {

namespace {

constexpr uint32_t requestDock = 0; // SYSTEM_TRAY_REQUEST_DOCK
constexpr uint32_t embeddedNotify = 0; // XEMBED_EMBEDDED_NOTIFY
constexpr int iconSide = 24;

} // namespace

XEmbedTray::XEmbedTray()
{
    int screenNumber = 0;
    m_connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect gives a connection object even when it fails, so the destructor can disconnect
    // it in either case.
    if (xcb_connection_has_error(m_connection))
        return;
    // Steps to the screen the display name chose: for ":5.1" the number is 1, so one step.
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    const xcb_screen_t *screen = screens.data;

    // Out of the window manager's hands, like a panel's own strip.
    m_window = xcb_generate_id(m_connection);
    // A light panel, as the default light ink of the icon expects.
    const uint32_t values[] = {screen->white_pixel, 1, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    // Room for four icons side by side, 96×24. The values must stand in the order of their mask
    // bits: back pixel, override redirect, event mask.
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 4 * iconSide, iconSide, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(m_connection, m_window);

    m_opcode = atom("_NET_SYSTEM_TRAY_OPCODE");
    m_xembed = atom("_XEMBED");
    // On screen 0 this is _NET_SYSTEM_TRAY_S0.
    const xcb_atom_t selection = atom(("_NET_SYSTEM_TRAY_S" + QByteArray::number(screenNumber)).constData());
    const xcb_atom_t manager = atom("MANAGER");
    const uint32_t horizontal = 0;
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, atom("_NET_SYSTEM_TRAY_ORIENTATION"),
                        XCB_ATOM_CARDINAL, 32, 1, &horizontal);

    // Taking a selection has no reply, so the owner is read back to learn whether it worked.
    xcb_set_selection_owner(m_connection, m_window, selection, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, selection), nullptr);
    const bool ours = owner && owner->owner == m_window;
    std::free(owner);
    if (!ours)
        return;

    // Clients that started before the tray watch the root window for this message, which names the
    // selection and its new owner. The zeroing keeps stray memory out of the unused fields.
    xcb_client_message_event_t announce;
    std::memset(&announce, 0, sizeof announce);
    announce.response_type = XCB_CLIENT_MESSAGE;
    announce.format = 32;
    announce.window = screen->root;
    announce.type = manager;
    announce.data.data32[0] = XCB_CURRENT_TIME;
    announce.data.data32[1] = selection;
    announce.data.data32[2] = m_window;
    xcb_send_event(m_connection, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&announce));
    xcb_flush(m_connection);

    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { readEvents(); });
    m_started = true;
}

XEmbedTray::~XEmbedTray()
{
    // The notifier goes first, as it watches the descriptor that disconnecting closes.
    m_notifier.reset();
    // The icons are in the save set: the server hands them back to the root window.
    xcb_disconnect(m_connection);
}

xcb_atom_t XEmbedTray::atom(const char *name) const
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

void XEmbedTray::readEvents()
{
    // Takes everything that is queued: one activation may stand for several events, and those
    // already read into XCB's queue would not wake the notifier again.
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        // The top bit marks events sent by another client, as dock requests are: 161 & 0x7f = 33,
        // a client message.
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
            if (message->type == m_opcode && message->data.data32[1] == requestDock)
                dock(message->data.data32[2]);
        }
        std::free(event);
    }
}

void XEmbedTray::dock(xcb_window_t icon)
{
    // An icon that asks twice keeps its first place.
    if (m_docked.contains(icon))
        return;
    xcb_change_save_set(m_connection, XCB_SET_MODE_INSERT, icon);
    // Icons line up in docking order: the third finds two docked and lands at x = 48. This relies
    // on the append at the end coming after.
    xcb_reparent_window(m_connection, icon, m_window, int16_t(m_docked.size() * iconSide), 0);
    const uint32_t size[] = {iconSide, iconSide};
    xcb_configure_window(m_connection, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    xcb_map_window(m_connection, icon);

    xcb_client_message_event_t embedded;
    std::memset(&embedded, 0, sizeof embedded);
    embedded.response_type = XCB_CLIENT_MESSAGE;
    embedded.format = 32;
    embedded.window = icon;
    embedded.type = m_xembed;
    embedded.data.data32[0] = XCB_CURRENT_TIME;
    embedded.data.data32[1] = embeddedNotify;
    embedded.data.data32[3] = m_window;
    // With an empty event mask the server delivers the message to the client that created the
    // icon's window.
    xcb_send_event(m_connection, 0, icon, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&embedded));
    xcb_flush(m_connection);
    m_docked.append(icon);
}

} // namespace pondry::test
