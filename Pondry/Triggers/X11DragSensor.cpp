#include "Triggers/X11DragSensor.h"
#include "platform/X11Connection.h"

#include "platform/GlobalButtonMonitor.h"

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QStringList>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <memory>


namespace pondry {

namespace {

using X11::connection;

xcb_window_t rootWindow(xcb_connection_t *c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// A window property of 32-bit values (atoms or windows), at most `count` of them.
QList<quint32> property32(xcb_connection_t *c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type, quint32 count)
{
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, count), nullptr));
    QList<quint32> out;
    if (!reply || reply->format != 32)
        return out;
    const auto *values = static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
    const int length = xcb_get_property_value_length(reply.get()) / 4;
    for (int i = 0; i < length; ++i)
        out.append(values[i]);
    return out;
}

// The WM_CLASS instance and class names of a window, each ending in a zero byte there.
QStringList windowClass(xcb_connection_t *c, xcb_window_t window)
{
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
    if (!reply || reply->format != 8)
        return {};
    const QByteArray value(static_cast<const char *>(xcb_get_property_value(reply.get())),
                           xcb_get_property_value_length(reply.get()));
    QStringList names;
    for (const QByteArray &part : value.split('\0')) {
        if (!part.isEmpty())
            names.append(QString::fromLocal8Bit(part));
    }
    return names;
}

} // namespace

bool X11DragSensor::isAcceptedType(const QByteArray &mimeType)
{
    static const QSet<QByteArray> exact{
        "text/uri-list", "text/x-moz-url", "text/plain", "text/plain;charset=utf-8", "UTF8_STRING", "STRING",
        "TEXT", "application/pdf", "text/rtf", "application/rtf", "text/html", "XdndDirectSave0"};
    return exact.contains(mimeType) || mimeType.startsWith("image/");
}

// A second connection to the display with a hidden window that receives the converted types.
struct X11DragSensor::TargetsConnection
{
    xcb_connection_t *connection = nullptr;
    xcb_window_t window = XCB_WINDOW_NONE;
    xcb_atom_t selection = XCB_ATOM_NONE;
    xcb_atom_t targets = XCB_ATOM_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;
    // The time the last request named, which its answer repeats.
    xcb_timestamp_t askedAt = XCB_CURRENT_TIME;

    ~TargetsConnection()
    {
        if (connection)
            xcb_disconnect(connection);
    }
};

X11DragSensor::X11DragSensor(QObject *parent)
    : DragSensor(parent)
    , m_clock([started = [] {
          QElapsedTimer timer;
          timer.start();
          return timer;
      }()] { return started.elapsed(); })
{
}

X11DragSensor::~X11DragSensor()
{
    if (m_selectionNotify >= 0 && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

quint32 X11DragSensor::atom(const char *name)
{
    const auto found = m_atoms.constFind(QByteArray(name));
    if (found != m_atoms.constEnd())
        return *found;
    xcb_connection_t *c = connection();
    if (!c)
        return XCB_ATOM_NONE;
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr));
    const quint32 value = reply ? quint32(reply->atom) : quint32(XCB_ATOM_NONE);
    if (value != XCB_ATOM_NONE)
        m_atoms.insert(QByteArray(name), value);
    return value;
}

bool X11DragSensor::start()
{
    if (m_selectionNotify >= 0)
        return true;
    GlobalButtonMonitor &buttons = GlobalButtonMonitor::shared();
    connect(&buttons, &GlobalButtonMonitor::pressed, this, [this](const QPoint &, int button) {
        if (button == 1)
            Q_EMIT leftPressed();
    });
    const bool pressesSeen = buttons.start();

    xcb_connection_t *c = connection();
    if (!c)
        return false;
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present)
        return false;
    // The version has to be negotiated before XFixes answers anything; Qt has done so on its
    // connection, and asking again is harmless.
    std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 1, 0), nullptr));
    m_dragSelection = atom("XdndSelection");
    if (m_dragSelection == XCB_ATOM_NONE)
        return false;
    xcb_xfixes_select_selection_input(c, rootWindow(c), m_dragSelection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
    xcb_flush(c);
    m_selectionNotify = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
    QCoreApplication::instance()->installNativeEventFilter(this);
    return pressesSeen;
}

bool X11DragSensor::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (m_selectionNotify < 0 || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != m_selectionNotify)
        return false;
    const auto *notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event);
    if (notify->selection == m_dragSelection && notify->owner != XCB_WINDOW_NONE) {
        ++m_changeCount;
        m_selectionTime = notify->selection_timestamp;
    }
    return false;
}

std::optional<bool> X11DragSensor::offersAcceptedType()
{
    if (m_offers && m_offers->first == m_changeCount)
        return m_offers->second;
    xcb_connection_t *c = connection();
    if (!c || m_dragSelection == XCB_ATOM_NONE)
        return std::nullopt;
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_dragSelection), nullptr));
    if (!owner || owner->owner == XCB_WINDOW_NONE)
        return std::nullopt;
    // Sources list their types here only when they have more than three; with fewer they are
    // asked for TARGETS, and a source that does not answer leaves it to the drop.
    const QList<quint32> types = property32(c, owner->owner, atom("XdndTypeList"), XCB_ATOM_ATOM, 256);
    std::optional<bool> answer;
    if (!types.isEmpty()) {
        QList<xcb_get_atom_name_cookie_t> cookies;
        for (quint32 type : types)
            cookies.append(xcb_get_atom_name(c, type));
        bool accepted = false;
        for (const xcb_get_atom_name_cookie_t &cookie : cookies) {
            Reply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(c, cookie, nullptr));
            if (!name || accepted)
                continue;
            accepted = isAcceptedType(
                QByteArray(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get())));
        }
        answer = accepted;
    } else {
        // Asked without waiting: the answer is read at a later sample, when it has come. Until
        // then the drag is not (yet) one for us; a source silent past the time-out leaves it to
        // the drop. Qt's sources never answer, and a wait here stalled every drag they start.
        if (m_asking != m_changeCount) {
            if (!askTargets()) {
                m_offers = std::make_pair(m_changeCount, std::optional<bool>());
                return std::nullopt;
            }
            m_asking = m_changeCount;
            m_askedAt = m_clock();
        }
        const std::optional<std::optional<QList<QByteArray>>> arrived = targetsAnswer();
        if (!arrived) {
            if (m_clock() - m_askedAt < targetsTimeoutMs)
                return false;
        } else if (*arrived) {
            bool accepted = false;
            for (const QByteArray &name : **arrived)
                accepted = accepted || isAcceptedType(name);
            answer = accepted;
        }
        m_asking.reset();
    }
    m_offers = std::make_pair(m_changeCount, answer);
    return answer;
}

bool X11DragSensor::askTargets()
{
    if (!m_targets) {
        auto targets = std::make_unique<TargetsConnection>();
        targets->connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(targets->connection))
            return false;
        xcb_connection_t *c = targets->connection;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        targets->window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, targets->window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const auto intern = [c](const char *name) {
            Reply<xcb_intern_atom_reply_t> reply(
                xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr));
            return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        };
        targets->selection = intern("XdndSelection");
        targets->targets = intern("TARGETS");
        targets->property = intern("PONDRY_DRAG_TARGETS");
        m_targets = std::move(targets);
    }
    xcb_connection_t *c = m_targets->connection;
    // Sources tell their drags apart by the time the selection was taken; some refuse a request
    // made at "now". (Qt's sources refuse TARGETS whatever the time: their drops decide.)
    xcb_convert_selection(c, m_targets->window, m_targets->selection, m_targets->targets, m_targets->property,
                          m_selectionTime);
    xcb_flush(c);

    m_targets->askedAt = m_selectionTime;
    return !xcb_connection_has_error(c);
}

std::optional<std::optional<QList<QByteArray>>> X11DragSensor::targetsAnswer()
{
    if (!m_targets)
        return std::optional<QList<QByteArray>>();
    xcb_connection_t *c = m_targets->connection;
    // Only this window's SelectionNotify for this drag's request matters; an answer to an
    // earlier drag's request, come late, is dropped.
    std::optional<xcb_atom_t> property;
    while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
        if ((event->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
            const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(event);
            if (notify->requestor == m_targets->window && notify->time == m_targets->askedAt)
                property = notify->property;
        }
        std::free(event);
    }
    if (!property) {
        // A broken connection will never answer: as good as a refusal.
        if (xcb_connection_has_error(c))
            return std::optional<QList<QByteArray>>();
        return std::nullopt;
    }
    if (*property == XCB_ATOM_NONE)
        return std::optional<QList<QByteArray>>();

    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 1, m_targets->window, m_targets->property, XCB_ATOM_ATOM, 0, 256), nullptr));
    if (!reply || reply->format != 32)
        return std::optional<QList<QByteArray>>();
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    QList<xcb_get_atom_name_cookie_t> cookies;
    for (int i = 0; i < count; ++i)
        cookies.append(xcb_get_atom_name(c, atoms[i]));
    QList<QByteArray> names;
    for (const xcb_get_atom_name_cookie_t &cookie : cookies) {
        Reply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(c, cookie, nullptr));
        if (name)
            names.append(QByteArray(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get())));
    }
    return names;
}

DragSensor::PointerState X11DragSensor::pointer()
{
    PointerState state;
    xcb_connection_t *c = connection();
    if (!c)
        return state;
    Reply<xcb_query_pointer_reply_t> reply(xcb_query_pointer_reply(c, xcb_query_pointer(c, rootWindow(c)), nullptr));
    if (!reply)
        return state;
    state.leftButtonDown = reply->mask & XCB_KEY_BUT_MASK_BUTTON_1;
    state.modifiers = reply->mask
        & (XCB_KEY_BUT_MASK_SHIFT | XCB_KEY_BUT_MASK_CONTROL | XCB_KEY_BUT_MASK_MOD_1 | XCB_KEY_BUT_MASK_MOD_4);
    return state;
}

QPoint X11DragSensor::position()
{
    // Logical coordinates, which stay right under a scale factor.
    return QCursor::pos();
}

QStringList X11DragSensor::frontApplication()
{
    xcb_connection_t *c = connection();
    if (!c)
        return {};
    const QList<quint32> active = property32(c, rootWindow(c), atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 1);
    if (active.isEmpty() || active.first() == XCB_WINDOW_NONE)
        return {};
    return windowClass(c, active.first());
}

std::optional<QString> X11DragSensor::dragSourceApplication()
{
    xcb_connection_t *c = connection();
    if (!c || QGuiApplication::applicationState() == Qt::ApplicationActive)
        return std::nullopt;
    QStringList names;
    if (const quint32 selection = atom("XdndSelection"); selection != XCB_ATOM_NONE) {
        Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
        // Most toolkits own the selection with a hidden window that has no class.
        if (owner && owner->owner != XCB_WINDOW_NONE)
            names = windowClass(c, owner->owner);
    }
    if (names.isEmpty())
        names = frontApplication();
    if (names.isEmpty())
        return std::nullopt;
    return names.last();
}

} // namespace pondry
