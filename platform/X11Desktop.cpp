#include "platform/X11Desktop.h"
#include "platform/X11Connection.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QInputEvent>
#include <QPointer>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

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

// Whether the window manager has taken the window on: it gives every window it manages a
// WM_STATE of its own, and takes it away (or leaves it withdrawn) once the window is withdrawn.
bool managed(xcb_connection_t *c, xcb_window_t window)
{
    const xcb_atom_t wmState = atom(c, "WM_STATE");
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, wmState, wmState, 0, 1), nullptr);
    bool result = false;
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
        result = *static_cast<const quint32 *>(xcb_get_property_value(reply)) != 0; // not WithdrawnState
    std::free(reply);
    return result;
}

// A request about a window it manages, sent to the window manager as EWMH has clients send
// them: to the root window, with the source marked as an ordinary application where the
// message has a field for it.
void askWindowManager(xcb_connection_t *c, xcb_window_t window, xcb_atom_t type, std::array<quint32, 5> data)
{
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    std::copy(data.begin(), data.end(), message.data.data32);
    xcb_send_event(c, 0, rootOf(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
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

    // Before the window manager has the window, the property is what it reads when it takes it
    // on. Not every one honours it there (some file a transient window with its leader, or clamp
    // "every desktop" to the last one): once the window is shown, the request goes to the window
    // manager too, which every one of them carries out for a window it manages. A request that
    // arrives before the window is managed is dropped, so it is asked again after the map.
    if (!managed(c, id))
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, desktopAtom, XCB_ATOM_CARDINAL, 32, 1, &desktop);
    if (window->isVisible())
        askWindowManager(c, id, desktopAtom, {desktop, 1});
    xcb_flush(c);
}

namespace {

class AttentionRefusal final : public QAbstractNativeEventFilter
{
public:
    static AttentionRefusal &shared()
    {
        static AttentionRefusal *instance = [] {
            auto *filter = new AttentionRefusal;
            QCoreApplication::instance()->installNativeEventFilter(filter);
            return filter;
        }();
        return *instance;
    }

    void add(QWindow *window) { m_windows.insert(xcb_window_t(window->winId()), window); }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        const auto found = m_windows.constFind(notify->window);
        if (found == m_windows.cend())
            return false;
        if (!found.value() || xcb_window_t(found.value()->winId()) != notify->window) {
            m_windows.erase(found);
            return false;
        }
        xcb_connection_t *c = connection();
        if (!c)
            return false;
        if (m_state == XCB_ATOM_NONE) {
            m_state = atom(c, "_NET_WM_STATE");
            m_demandsAttention = atom(c, "_NET_WM_STATE_DEMANDS_ATTENTION");
        }
        if (notify->atom != m_state || m_state == XCB_ATOM_NONE)
            return false;
        if (hasAtom(c, notify->window, m_state, m_demandsAttention))
            askToRemove(c, notify->window, m_state, m_demandsAttention);
        return false;
    }

private:
    static bool hasAtom(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property, xcb_atom_t wanted)
    {
        xcb_get_property_reply_t *reply =
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_ATOM, 0, 64), nullptr);
        bool found = false;
        if (reply && reply->format == 32) {
            const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
            const int count = xcb_get_property_value_length(reply) / 4;
            found = std::find(atoms, atoms + count, wanted) != atoms + count;
        }
        std::free(reply);
        return found;
    }

    static void askToRemove(xcb_connection_t *c, xcb_window_t window, xcb_atom_t state, xcb_atom_t demandsAttention)
    {
        constexpr quint32 remove = 0;
        askWindowManager(c, window, state, {remove, demandsAttention, 0, 1});
        xcb_flush(c);
    }

    QHash<xcb_window_t, QPointer<QWindow>> m_windows;
    xcb_atom_t m_state = XCB_ATOM_NONE;
    xcb_atom_t m_demandsAttention = XCB_ATOM_NONE;
};

} // namespace

void refuseDemandsAttention(QWindow *window)
{
    if (!window || !connection())
        return;
    AttentionRefusal::shared().add(window);
}

void giveKeyboard(QWindow *window, unsigned long userTime)
{
    xcb_connection_t *c = connection();
    if (!c || !window || !window->isVisible())
        return;
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, xcb_window_t(window->winId()),
                        userTime ? xcb_timestamp_t(userTime) : XCB_CURRENT_TIME);
    xcb_flush(c);
}

void setStandaloneUtility(QWindow *window)
{
    xcb_connection_t *c = connection();
    if (!c || !window)
        return;
    const xcb_atom_t types = atom(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t utility = atom(c, "_NET_WM_WINDOW_TYPE_UTILITY");
    if (types == XCB_ATOM_NONE || utility == XCB_ATOM_NONE)
        return;
    const auto id = xcb_window_t(window->winId());
    // Qt's own list stays behind it (its frameless hint, the normal type for window managers that
    // know no utility windows).
    std::vector<xcb_atom_t> list{utility};
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, id, types, XCB_ATOM_ATOM, 0, 32), nullptr);
    if (reply && reply->format == 32) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i) {
            if (atoms[i] != utility)
                list.push_back(atoms[i]);
        }
    }
    std::free(reply);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, types, XCB_ATOM_ATOM, 32, quint32(list.size()), list.data());

    // The rest of WM_HINTS (the input model above all) stays as Qt wrote it.
    constexpr quint32 windowGroupHint = 1 << 6;
    constexpr int windowGroupField = 8;
    xcb_get_property_reply_t *hints =
        xcb_get_property_reply(c, xcb_get_property(c, 0, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9), nullptr);
    if (hints && hints->format == 32 && xcb_get_property_value_length(hints) >= 4) {
        const int count = std::min(xcb_get_property_value_length(hints) / 4, 9);
        std::array<quint32, 9> fields{};
        std::memcpy(fields.data(), xcb_get_property_value(hints), std::size_t(count) * 4);
        if (fields[0] & windowGroupHint) {
            fields[0] &= ~windowGroupHint;
            if (count > windowGroupField)
                fields[windowGroupField] = 0;
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, quint32(count),
                                fields.data());
        }
    }
    std::free(hints);
    const xcb_atom_t leader = atom(c, "WM_CLIENT_LEADER");
    if (leader != XCB_ATOM_NONE)
        xcb_delete_property(c, id, leader);
    xcb_flush(c);
}

std::optional<Placement> placement(QWindow *window)
{
    xcb_connection_t *c = connection();
    if (!c || !window || !window->isVisible())
        return std::nullopt;
    const auto id = xcb_window_t(window->winId());
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
    xcb_translate_coordinates_reply_t *origin =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, rootOf(c), 0, 0), nullptr);
    std::optional<Placement> result;
    if (geometry && origin) {
        const qreal ratio = window->devicePixelRatio();
        Placement placed;
        placed.window = QRect(qRound(origin->dst_x / ratio), qRound(origin->dst_y / ratio),
                              qRound(geometry->width / ratio), qRound(geometry->height / ratio));
        xcb_get_property_reply_t *extents = xcb_get_property_reply(
            c, xcb_get_property(c, 0, id, atom(c, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 0, 4), nullptr);
        if (extents && extents->format == 32 && xcb_get_property_value_length(extents) >= 16) {
            const auto *v = static_cast<const quint32 *>(xcb_get_property_value(extents));
            // left, right, top, bottom
            placed.frame = QMargins(qRound(v[0] / ratio), qRound(v[2] / ratio), qRound(v[1] / ratio),
                                    qRound(v[3] / ratio));
        }
        std::free(extents);
        result = placed;
    }
    std::free(geometry);
    std::free(origin);
    return result;
}

void setSkipTaskbar(QWindow *window, bool skip)
{
    xcb_connection_t *c = connection();
    if (!c || !window)
        return;
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    // A window out of the taskbar has no business in the pagers either; not every window manager
    // infers the one from the other.
    const xcb_atom_t skipPager = atom(c, "_NET_WM_STATE_SKIP_PAGER");
    if (state == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE)
        return;
    constexpr quint32 remove = 0, add = 1;
    askWindowManager(c, xcb_window_t(window->winId()), state, {skip ? add : remove, skipTaskbar, skipPager, 1});
    xcb_flush(c);
}

std::optional<PlacementNotice> placementNotice(QWindow *window, const QByteArray &eventType, void *message)
{
    if (!window || eventType != "xcb_generic_event_t")
        return std::nullopt;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_CONFIGURE_NOTIFY)
        return std::nullopt;
    const auto *configure = static_cast<const xcb_configure_notify_event_t *>(message);
    if (configure->window != xcb_window_t(window->winId()))
        return std::nullopt;
    const qreal ratio = window->devicePixelRatio();
    PlacementNotice notice;
    notice.placed = QRect(qRound(configure->x / ratio), qRound(configure->y / ratio), qRound(configure->width / ratio),
                          qRound(configure->height / ratio));
    notice.fromWindowManager = (event->response_type & 0x80) != 0;
    return notice;
}

void askGeometry(QWindow *window, const QRect &geometry)
{
    xcb_connection_t *c = connection();
    if (!c || !window)
        return;
    const qreal ratio = window->devicePixelRatio();
    const uint32_t values[] = {uint32_t(qRound(geometry.x() * ratio)), uint32_t(qRound(geometry.y() * ratio)),
                               uint32_t(qRound(geometry.width() * ratio)),
                               uint32_t(qRound(geometry.height() * ratio))};
    xcb_configure_window(c, xcb_window_t(window->winId()),
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(c);
}

namespace {

// Whether no program has the keyboard: the X input focus is on no window, on the pointer's root,
// on the root window, or on the window manager's own window (which it focuses when it means no
// window to have the keyboard).
bool keyboardUnclaimed(xcb_connection_t *c)
{
    xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const xcb_window_t focus = reply ? reply->focus : xcb_window_t(XCB_WINDOW_NONE);
    std::free(reply);
    const xcb_window_t root = rootOf(c);
    if (focus == XCB_WINDOW_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus == root)
        return true;
    xcb_get_property_reply_t *check = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool own = check && check->format == 32 && xcb_get_property_value_length(check) >= 4
                     && *static_cast<const xcb_window_t *>(xcb_get_property_value(check)) == focus;
    std::free(check);
    return own;
}

// Gives a pressed window the keyboard where no program has it.
class PressGivesKeyboard final : public QObject
{
public:
    static PressGivesKeyboard &shared()
    {
        static PressGivesKeyboard *instance = [] {
            auto *giver = new PressGivesKeyboard;
            giver->setParent(QCoreApplication::instance());
            return giver;
        }();
        return *instance;
    }

    void add(QWindow *window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::MouseButtonPress)
            return QObject::eventFilter(watched, event);
        auto *window = qobject_cast<QWindow *>(watched);
        xcb_connection_t *c = connection();
        // Only a keyboard that no program holds is taken: where some window has it, the window
        // manager is still carrying out its own focus change for the press, which is left to it.
        if (c && window && window->isVisible() && keyboardUnclaimed(c)) {
            const auto time = static_cast<QInputEvent *>(event)->timestamp();
            // Checked, and the error dropped: the window may have been unmapped in the meantime.
            std::free(xcb_request_check(
                c, xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_PARENT, xcb_window_t(window->winId()),
                                               time ? xcb_timestamp_t(time) : XCB_CURRENT_TIME)));
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void givePressedKeyboard(QWindow *window)
{
    if (!window || !connection())
        return;
    PressGivesKeyboard::shared().add(window);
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
