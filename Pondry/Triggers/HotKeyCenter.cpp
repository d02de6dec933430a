/*
 * Turns global shortcuts into keyboard actions by grabbing their keys on the X11 root window.
 * Valid shortcuts become registrations with ids, and grabAll() resolves each to a keycode and
 * grabs it once per combination of lock keys. Key events then arrive through the native event
 * filter, are matched against the grabbed registrations with auto-repeat left out, and reach the
 * handler by a posted call. Pausing gives up the grabs but keeps the registrations, so that
 * resuming can grab them again. Ungrabbing must name the same lock variants as grabbing did, so
 * the Num Lock mask is kept between the two.
 */
#include "Triggers/HotKeyCenter.h"
#include "platform/X11Connection.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdio>
#include <cstdlib>

namespace pondry {

namespace {

// The modifiers that tell shortcuts apart. Lock bits and held mouse buttons in an event's state
// fall outside and are masked off before comparing.
constexpr quint32 shortcutModifiers =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
constexpr quint32 numLockKeysym = 0xff7f;

using X11::connection;

xcb_window_t rootWindow(xcb_connection_t *c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// Makes sure the server has handled every request sent so far.
void roundTrip(xcb_connection_t *c)
{
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

quint32 keycodeFor(xcb_key_symbols_t *symbols, quint32 keysym)
{
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
    // A keysym can sit on several keys; the first keycode stands for them all. The result is 0
    // when the layout has no such key.
    const quint32 code = codes ? codes[0] : 0;
    std::free(codes);
    return code == XCB_NO_SYMBOL ? 0 : code;
}

// The modifier bit Num Lock sets on this keyboard (usually Mod2).
quint32 numLockMask(xcb_connection_t *c, xcb_key_symbols_t *symbols)
{
    const quint32 numLock = keycodeFor(symbols, numLockKeysym);
    if (!numLock)
        return 0;
    xcb_get_modifier_mapping_reply_t *mapping =
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
    if (!mapping)
        return 0;
    quint32 mask = 0;
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(mapping);
    const int perModifier = mapping->keycodes_per_modifier;
    // The mapping is a flat table with perModifier keycodes for each of the 8 modifiers. With 4
    // per modifier, a match at index 17 belongs to modifier 4 and gives 1 << 4 = 16, which is
    // Mod2. The inner break leaves one row; the test of mask ends the outer loop.
    for (int modifier = 0; modifier < 8 && !mask; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            if (codes[modifier * perModifier + i] == numLock) {
                mask = 1u << modifier;
                break;
            }
        }
    }
    std::free(mapping);
    return mask;
}

} // namespace

HotKeyCenter::HotKeyCenter(QObject *parent)
    : QObject(parent)
{
}

HotKeyCenter::~HotKeyCenter()
{
    // The server would keep the grabs for as long as the connection lives.
    ungrabAll();
    if (m_filterInstalled && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void HotKeyCenter::setOnTrigger(std::function<void(KeyboardAction action)> handler)
{
    m_onTrigger = std::move(handler);
}

QList<HotKeyCenter::Registration> HotKeyCenter::registrationsFor(const QMap<QString, KeyCombo> &shortcuts)
{
    QList<Registration> out;
    quint32 next = 1;
    for (auto it = shortcuts.constBegin(); it != shortcuts.constEnd(); ++it) {
        const std::optional<KeyboardAction> action = KeyboardAction::fromRawValue(it.key());
        // Unknown actions and unusable combos are skipped without using up an id, so ids run from
        // 1 without gaps in the map's key order.
        if (!action || !it.value().isValidHotKey())
            continue;
        Registration registration;
        registration.id = next++;
        registration.action = *action;
        registration.combo = it.value();
        out.append(registration);
    }
    return out;
}

QString HotKeyCenter::couldNotRegisterMessage(const Registration &registration)
{
    return QStringLiteral("Pondry: could not register shortcut %1 for %2 (in use by another app?)")
        .arg(registration.combo.displayString(), registration.action.rawValue());
}

void HotKeyCenter::registerShortcuts(const QMap<QString, KeyCombo> &shortcuts)
{
    unregisterAll();
    m_registrations = registrationsFor(shortcuts);
    // While paused the new list is just stored; setPaused(false) grabs it later.
    if (!m_paused)
        grabAll();
}

void HotKeyCenter::unregisterAll()
{
    // Must come before the list is cleared, since the list says which keys are grabbed.
    ungrabAll();
    m_registrations.clear();
    m_held.clear();
}

void HotKeyCenter::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    m_paused = paused;
    // A grab would take the key from the shortcut recorder, so pausing lets go of them all.
    if (paused)
        ungrabAll();
    else
        grabAll();
}

QList<quint32> HotKeyCenter::lockVariants() const
{
    // The server compares a grab's modifiers exactly, so a shortcut grabbed without the lock bits
    // would stop working while Caps Lock or Num Lock is on. For Control (4) with Num Lock on Mod2
    // (16), the grabs are for 4, 6, 20 and 22.
    QList<quint32> locks{0, XCB_MOD_MASK_LOCK};
    if (m_numLockMask && m_numLockMask != XCB_MOD_MASK_LOCK)
        locks << m_numLockMask << (XCB_MOD_MASK_LOCK | m_numLockMask);
    return locks;
}

void HotKeyCenter::grabAll()
{
    xcb_connection_t *c = connection();
    if (!c)
        return;
    // Installed at the first grab and kept through pauses until destruction, so it is never added
    // twice.
    if (!m_filterInstalled) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_filterInstalled = true;
    }
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c);
    if (!symbols)
        return;
    // Read again at each grab, as the keyboard mapping may have changed, and before
    // lockVariants(), which uses it.
    m_numLockMask = numLockMask(c, symbols);
    const QList<quint32> locks = lockVariants();
    const xcb_window_t root = rootWindow(c);
    for (Registration &registration : m_registrations) {
        const std::optional<quint32> keysym = registration.combo.x11Keysym();
        registration.keycode = keysym ? keycodeFor(symbols, *keysym) : 0;
        registration.grabbed = false;
        if (!registration.keycode) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(couldNotRegisterMessage(registration)));
            continue;
        }
        const quint32 modifiers = registration.combo.x11Modifiers();
        QList<xcb_void_cookie_t> cookies;
        for (quint32 lock : locks) {
            // Not owner events: while one of Pondry's windows has the focus, the press and release would
            // otherwise be reported to that window, and a release missed here would hold the key forever.
            cookies.append(xcb_grab_key_checked(c, 0, root, uint16_t(modifiers | lock), xcb_keycode_t(registration.keycode),
                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
        bool refused = false;
        // All variants were requested before the first answer is awaited, which saves a wait for
        // each. The loop goes on after a refusal so that each error is collected and freed.
        for (const xcb_void_cookie_t &cookie : cookies) {
            if (xcb_generic_error_t *error = xcb_request_check(c, cookie)) {
                // BadAccess: another program holds the combo.
                refused = true;
                std::free(error);
            }
        }
        if (refused) {
            // Whatever variants were taken go back, so the combo is wholly the other program's.
            for (quint32 lock : locks)
                xcb_ungrab_key(c, xcb_keycode_t(registration.keycode), root, uint16_t(modifiers | lock));
            std::fprintf(stderr, "%s\n", qUtf8Printable(couldNotRegisterMessage(registration)));
            continue;
        }
        registration.grabbed = true;
    }
    xcb_key_symbols_free(symbols);
    roundTrip(c);
}

void HotKeyCenter::ungrabAll()
{
    xcb_connection_t *c = connection();
    if (!c)
        return;
    const xcb_window_t root = rootWindow(c);
    bool any = false;
    const QList<quint32> locks = lockVariants();
    for (Registration &registration : m_registrations) {
        if (!registration.grabbed)
            continue;
        // Uses the keycode stored when grabbing, not a fresh lookup, which could name another key
        // after a layout change.
        for (quint32 lock : locks)
            xcb_ungrab_key(c, xcb_keycode_t(registration.keycode), root, uint16_t(registration.combo.x11Modifiers() | lock));
        registration.grabbed = false;
        any = true;
    }
    // The next grab of the same combo must not race the server's handling of these.
    if (any)
        roundTrip(c);
}

bool HotKeyCenter::keyPressed(quint32 keycode, quint32 state, quint32 time)
{
    const Registration *match = nullptr;
    for (const Registration &registration : m_registrations) {
        // With Num Lock on Mod2, Control+Shift arrives as state 0x15; masked with 0x4d it becomes
        // 0x05 and matches the combo.
        if (registration.grabbed && registration.keycode == keycode
            && (state & shortcutModifiers) == registration.combo.x11Modifiers()) {
            match = &registration;
            break;
        }
    }
    if (!match)
        return false;
    // X11 auto-repeat sends a release and a press with the same time. A release at 5000 followed
    // by a press at 5000 is therefore a repeat, while a press at 5040 is a new one and triggers
    // again.
    const bool repeat = m_held.value(keycode) || (m_lastRelease.contains(keycode) && m_lastRelease.value(keycode) == time);
    m_held.insert(keycode, true);
    if (!repeat) {
        // Acted on after the event has been handled, as a posted call.
        const quint32 id = match->id;
        // Carries the id, not the pointer, because the list may be replaced before the call runs.
        // The call is dropped if this object is destroyed first.
        QMetaObject::invokeMethod(this, [this, id] { trigger(id); }, Qt::QueuedConnection);
    }
    return true;
}

void HotKeyCenter::keyReleased(quint32 keycode, quint32 time)
{
    m_held.remove(keycode);
    // Kept for the next press of this key, which keyPressed() compares with it to recognise
    // auto-repeat.
    m_lastRelease.insert(keycode, time);
}

void HotKeyCenter::trigger(quint32 id)
{
    // A pause that comes between the key press and this posted call drops the action.
    if (m_paused)
        return;
    for (const Registration &registration : std::as_const(m_registrations)) {
        if (registration.id == id) {
            if (m_onTrigger)
                m_onTrigger(registration.action);
            return;
        }
    }
}

bool HotKeyCenter::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || m_registrations.isEmpty())
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit only marks events sent by another client, so it is removed before comparing
    // types.
    const quint8 type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    // Press and release events share one layout, so this cast serves both.
    const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
    if (type == XCB_KEY_RELEASE) {
        // Wherever it is reported: a key let go is no longer held.
        keyReleased(key->detail, key->time);
        // Releases are recorded but not consumed, so Qt still handles them.
        return false;
    }
    xcb_connection_t *c = connection();
    // Grabbed presses are reported to the root window; a press reported to another window is
    // ordinary typing and is left to Qt.
    if (!c || key->event != rootWindow(c))
        return false;
    // True for a matched shortcut, repeats included, which keeps Qt from handling the press as
    // well.
    return keyPressed(key->detail, key->state, key->time);
}

} // namespace pondry
