/*
 * Notes the source window and time of each XdndDrop client message as it passes through the
 * application's native events. start() must have succeeded before lastDrop() can hold anything.
 */
#include "platform/XdndDropWatch.h"
#include "platform/X11Connection.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace pondry {

XdndDropWatch &XdndDropWatch::shared()
{
    // Never deleted, so no destructor runs for the installed filter at exit.
    static auto *watch = new XdndDropWatch;
    return *watch;
}

bool XdndDropWatch::start()
{
    // A known atom means the filter is installed; a failed attempt leaves it 0, so a later call
    // tries again.
    if (m_dropAtom)
        return true;
    xcb_connection_t *c = X11::connection();
    if (!c)
        return false;
    static const char name[] = "XdndDrop";
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    m_dropAtom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    if (!m_dropAtom)
        return false;
    QCoreApplication::instance()->installNativeEventFilter(this);
    return true;
}

bool XdndDropWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto *client = reinterpret_cast<const xcb_client_message_event_t *>(event);
    if (client->type != m_dropAtom || client->format != 32)
        return false;
    // In XdndDrop the first item is the source window and the third the timestamp.
    m_last = Drop{client->data.data32[0], client->data.data32[2]};
    return false;
}

} // namespace pondry
