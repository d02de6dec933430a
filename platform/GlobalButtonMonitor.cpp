/*
 * Selects XInput 2 raw button presses on the root window and turns them into pressed() signals.
 * start() has to succeed first: it stores the extension's opcode, which both marks the monitor as
 * running and lets nativeEventFilter() tell its events from the others on the connection it shares
 * with Qt's event stream. buttonsHeld() asks the server directly and works without start().
 */
#include "platform/GlobalButtonMonitor.h"
#include "platform/X11Connection.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>

namespace pondry {

namespace {

using X11::connection;

} // namespace

GlobalButtonMonitor &GlobalButtonMonitor::shared()
{
    // The application object is the QObject parent and deletes the monitor; this pointer only
    // finds it, so the reference must not outlive the application.
    static auto *monitor = new GlobalButtonMonitor;
    return *monitor;
}

GlobalButtonMonitor::GlobalButtonMonitor()
    : QObject(QCoreApplication::instance())
{
}

bool GlobalButtonMonitor::start()
{
    // The opcode is set only after the selection succeeded, so a failed start leaves it at -1 and
    // may be tried again.
    if (m_opcode >= 0)
        return true;
    xcb_connection_t *c = connection();
    if (!c)
        return false;
    const xcb_query_extension_reply_t *xinput = xcb_get_extension_data(c, &xcb_input_id);
    if (!xinput || !xinput->present)
        return false;
    xcb_input_xi_query_version_reply_t *version =
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr);
    // A missing reply counts as too old; 2.1 fails the test, while 2.2 and 3.0 pass.
    const bool recent = version && (version->major_version > 2 || (version->major_version == 2 && version->minor_version >= 2));
    std::free(version);
    if (!recent)
        return false;

    // Selected for the master devices only: Qt keeps its own root-window selection for all
    // devices, and a second selection for the same device set would replace it.
    struct
    {
        // The request reads the mask words straight after the head, so the two must stay adjacent;
        // the 1 in the head counts those 32-bit words.
        xcb_input_event_mask_t head;
        uint32_t mask;
    } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_generic_error_t *error = xcb_request_check(c, xcb_input_xi_select_events_checked(c, root, 1, &selection.head));
    if (error) {
        std::free(error);
        return false;
    }
    m_opcode = xinput->major_opcode;
    QCoreApplication::instance()->installNativeEventFilter(this);
    return true;
}

std::optional<bool> GlobalButtonMonitor::buttonsHeld()
{
    xcb_connection_t *c = connection();
    if (!c)
        return std::nullopt;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_query_pointer_reply_t *pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
    if (!pointer)
        return std::nullopt;
    // The pointer's mask also carries modifier keys: with Shift and button 1 down, 0x0101 & 0x1f00
    // leaves 0x0100, held; Shift alone leaves 0.
    constexpr uint16_t buttons = XCB_KEY_BUT_MASK_BUTTON_1 | XCB_KEY_BUT_MASK_BUTTON_2 | XCB_KEY_BUT_MASK_BUTTON_3
                                 | XCB_KEY_BUT_MASK_BUTTON_4 | XCB_KEY_BUT_MASK_BUTTON_5;
    const bool held = (pointer->mask & buttons) != 0;
    std::free(pointer);
    return held;
}

bool GlobalButtonMonitor::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (m_opcode < 0 || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit only marks an event sent by another client, so it is masked off before
    // comparing.
    if ((event->response_type & 0x7f) != XCB_GE_GENERIC)
        return false;
    const auto *generic = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
    // All extensions share the generic event type, so the opcode has to match as well as the event
    // number.
    if (generic->extension != m_opcode || generic->event_type != XCB_INPUT_RAW_BUTTON_PRESS)
        return false;
    const auto *raw = reinterpret_cast<const xcb_input_raw_button_press_event_t *>(event);
    const int button = int(raw->detail);
    // Buttons 4 to 7 are wheel steps; 8 and above, such as side buttons, are reported.
    if (button >= 4 && button <= 7)
        return false;
    xcb_connection_t *c = connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // A raw event carries no pointer position, so the server is asked for it.
    xcb_query_pointer_reply_t *pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
    if (!pointer)
        return false;
    const QPoint position(pointer->root_x, pointer->root_y);
    std::free(pointer);
    Q_EMIT pressed(position, button);
    // The event is only observed: returning true would keep it from Qt.
    return false;
}

} // namespace pondry
