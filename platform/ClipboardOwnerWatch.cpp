/*
 * Remembers the owner window named by the latest XFixes notice about the CLIPBOARD selection and
 * compares it with the owner the X server reports when asked. The constructor finds the event
 * number and the atom, then installs the object as a native event filter; nativeEventFilter()
 * records owners as events pass, and latestNoticeIsCurrent() compares. When setup stops early, no
 * owner is recorded and the answer stays true.
 */
#include "platform/ClipboardOwnerWatch.h"
#include "platform/X11Connection.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>

namespace pondry {

namespace {

using X11::connection;

} // namespace

ClipboardOwnerWatch::ClipboardOwnerWatch()
{
    xcb_connection_t *c = connection();
    if (!c)
        return;
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present)
        return;
    static const char name[] = "CLIPBOARD";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    if (!atom)
        return;
    m_clipboard = atom->atom;
    std::free(atom);
    // Qt selects these notices for its clipboard already; this only reads them as they pass.
    m_selectionNotify = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
    // Reached only once the lookups have succeeded, so m_selectionNotify >= 0 also tells the
    // destructor that the filter was installed.
    QCoreApplication::instance()->installNativeEventFilter(this);
}

ClipboardOwnerWatch::~ClipboardOwnerWatch()
{
    if (m_selectionNotify >= 0 && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool ClipboardOwnerWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (m_selectionNotify < 0 || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks events sent by another client; masking it leaves the bare event number.
    if ((event->response_type & 0x7f) != m_selectionNotify)
        return false;
    const auto *notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event);
    if (notify->selection == m_clipboard)
        m_noticeOwner = notify->owner;
    // False lets Qt go on to handle the event, which its own clipboard depends on.
    return false;
}

bool ClipboardOwnerWatch::latestNoticeIsCurrent() const
{
    xcb_connection_t *c = connection();
    if (!c || !m_noticeOwner)
        return true;
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_clipboard), nullptr);
    if (!owner)
        return true;
    const bool current = owner->owner == *m_noticeOwner;
    std::free(owner);
    return current;
}

} // namespace pondry
