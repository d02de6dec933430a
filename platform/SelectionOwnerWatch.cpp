/*
 * Resolves a per-screen selection name to an atom, asks the server who owns it, and signals when
 * that changes. The constructor subscribes to XFixes notices on the root window and installs the
 * event filter; the filter turns matching notices into ownerChanged(). The static queries need no
 * watch, and m_xfixesEvent stays at -1 unless the subscription was made.
 */
#include "platform/SelectionOwnerWatch.h"
#include "platform/X11Connection.h"

#include <QCoreApplication>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>

namespace pondry {

namespace {

using X11::connection;

// Such selections are per screen: the screen number of DISPLAY (":0.1" is screen 1).
xcb_atom_t selectionAtom(xcb_connection_t *c, const QByteArray &prefix)
{
    // Cutting at the last colon first keeps dots in a host name out of the way: "a.b:0.1" gives
    // "0.1", then "1". With ":0" or no DISPLAY the part is empty and toInt() gives 0.
    const int screen = qEnvironmentVariable("DISPLAY").section(QLatin1Char(':'), -1).section(QLatin1Char('.'), 1, 1).toInt();
    const QByteArray name = prefix + QByteArray::number(screen);
    // The 0 asks the server to create the atom if needed, so a selection nobody has owned yet can
    // be watched too.
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t selection = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atom);
    return selection;
}

xcb_window_t ownerOf(xcb_connection_t *c, xcb_atom_t selection)
{
    // Takes a null connection as well, so isOwned() can pass on connection() unchecked.
    if (!c || selection == XCB_ATOM_NONE)
        return XCB_WINDOW_NONE;
    xcb_get_selection_owner_reply_t *reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const xcb_window_t owner = reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
    std::free(reply);
    return owner;
}

bool hasOwner(xcb_connection_t *c, xcb_atom_t selection)
{
    return ownerOf(c, selection) != XCB_WINDOW_NONE;
}

} // namespace

SelectionOwnerWatch::SelectionOwnerWatch(const QByteArray &selectionPrefix, QObject *parent)
    : QObject(parent)
    , m_prefix(selectionPrefix)
{
    xcb_connection_t *c = connection();
    if (!c)
        return;
    // Set before the XFixes check, so that isOwned() still answers when the extension is missing.
    m_selection = selectionAtom(c, m_prefix);
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (m_selection == XCB_ATOM_NONE || !xfixes || !xfixes->present)
        return;
    // XFixes expects a client to negotiate the version before its other requests; the reply itself
    // is not needed, only freed.
    std::free(xcb_xfixes_query_version_reply(
        c, xcb_xfixes_query_version(c, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION), nullptr));
    // The server assigns each extension its event numbers at run time, hence the offset from
    // first_event.
    m_xfixesEvent = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_xfixes_select_selection_input(c, root, m_selection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                          | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    // Nothing here waits for a reply, so without the flush the subscription could stay in the
    // output buffer.
    xcb_flush(c);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

SelectionOwnerWatch::~SelectionOwnerWatch()
{
    // The filter was installed only if the event number is set, and the application may already be
    // gone.
    if (m_xfixesEvent >= 0 && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool SelectionOwnerWatch::isOwned(const QByteArray &selectionPrefix)
{
    xcb_connection_t *c = connection();
    return c && hasOwner(c, selectionAtom(c, selectionPrefix));
}

quint32 SelectionOwnerWatch::owner(const QByteArray &selectionPrefix)
{
    xcb_connection_t *c = connection();
    return c ? ownerOf(c, selectionAtom(c, selectionPrefix)) : 0;
}

bool SelectionOwnerWatch::isOwned() const
{
    return hasOwner(connection(), m_selection);
}

bool SelectionOwnerWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (m_xfixesEvent < 0 || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != m_xfixesEvent)
        return false;
    const auto *notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event);
    // Notices for other selections can arrive on the same connection, so the atom is compared. A
    // destroyed window or closed client leaves no owner, which signals false.
    if (notify->selection == m_selection)
        Q_EMIT ownerChanged(notify->owner != XCB_WINDOW_NONE);
    return false;
}

} // namespace pondry
