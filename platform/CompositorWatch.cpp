#include "platform/CompositorWatch.h"
#include "platform/X11Connection.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <cstring>

namespace pondry {

namespace {

using X11::connection;

// The screen number of DISPLAY (":0.1" is screen 1); the selection is per screen.
int screenNumber()
{
    const QByteArray display = qgetenv("DISPLAY");
    const int dot = display.lastIndexOf('.');
    const int colon = display.lastIndexOf(':');
    if (dot > colon && colon >= 0) {
        bool ok = false;
        const int n = display.mid(dot + 1).toInt(&ok);
        if (ok)
            return n;
    }
    return 0;
}

} // namespace

CompositorWatch &CompositorWatch::shared()
{
    static auto *watch = new CompositorWatch;
    return *watch;
}

CompositorWatch::CompositorWatch()
    : QObject(QCoreApplication::instance())
{
    xcb_connection_t *c = connection();
    if (!c)
        return;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screenNumber());
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, name.size(), name.constData()), nullptr);
    if (!atom)
        return;
    m_selection = atom->atom;
    std::free(atom);

    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (xfixes && xfixes->present) {
        xcb_xfixes_query_version_reply_t *version =
            xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, XCB_XFIXES_MAJOR_VERSION,
                                                                       XCB_XFIXES_MINOR_VERSION), nullptr);
        std::free(version);
        m_xfixesEvent = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_xfixes_select_selection_input(c, root, m_selection,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                              | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                              | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        xcb_flush(c);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    refresh();
}

void CompositorWatch::refresh()
{
    xcb_connection_t *c = connection();
    if (!c || !m_selection)
        return;
    xcb_get_selection_owner_reply_t *reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, m_selection), nullptr);
    const bool compositing = reply && reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    if (compositing != m_compositing) {
        m_compositing = compositing;
        Q_EMIT compositingChanged(compositing);
    }
}

bool CompositorWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (m_xfixesEvent < 0 || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != m_xfixesEvent)
        return false;
    const auto *notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event);
    if (notify->selection == m_selection)
        refresh();
    return false;
}

} // namespace pondry
