#include "platform/X11Desktop.h"
#include "platform/X11Connection.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>

namespace pondry::X11Desktop {

namespace {

constexpr quint32 allDesktops = 0xFFFFFFFF;

using X11::connection;

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

std::optional<quint32> cardinal(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property)
{
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    std::optional<quint32> value;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        value = *static_cast<const quint32 *>(xcb_get_property_value(reply));
    std::free(reply);
    return value;
}

xcb_window_t rootOf(xcb_connection_t *c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

} // namespace

void setOnAllDesktops(QWindow *window, bool all)
{
    xcb_connection_t *c = connection();
    if (!c || !window)
        return;
    const xcb_atom_t desktopAtom = atom(c, "_NET_WM_DESKTOP");
    if (desktopAtom == XCB_ATOM_NONE)
        return;
    const xcb_window_t root = rootOf(c);
    const quint32 desktop = all ? allDesktops : cardinal(c, root, atom(c, "_NET_CURRENT_DESKTOP")).value_or(0);
    const auto id = xcb_window_t(window->winId());

    if (!window->isVisible()) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, desktopAtom, XCB_ATOM_CARDINAL, 32, 1, &desktop);
    } else {
        xcb_client_message_event_t message;
        std::memset(&message, 0, sizeof message);
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = desktopAtom;
        message.data.data32[0] = desktop;
        message.data.data32[1] = 1; // from an ordinary application
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&message));
    }
    xcb_flush(c);
}

long long desktopOf(QWindow *window)
{
    xcb_connection_t *c = connection();
    if (!c || !window)
        return -1;
    const auto value = cardinal(c, xcb_window_t(window->winId()), atom(c, "_NET_WM_DESKTOP"));
    return value ? static_cast<long long>(*value) : -1;
}

} // namespace pondry::X11Desktop
