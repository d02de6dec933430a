/*
 * Gives a window its server-side fill colour: reads the window's depth from the X server, packs
 * the colour into a pixel to suit it and sets that as the back pixel.
 */
#include "platform/X11WindowBackground.h"
#include "platform/X11Connection.h"

#include <QColor>
#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>

namespace pondry::X11WindowBackground {

void set(QWindow *window, const QColor &color)
{
    xcb_connection_t *c = X11::connection();
    if (!c || !window || !window->handle())
        return;
    const auto id = xcb_window_t(window->winId());
    // A round trip to the server; without a reply the background stays as it was.
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
    if (!geometry)
        return;
    const bool alpha = geometry->depth == 32;
    free(geometry);
    // Pixels of TrueColor visuals: 8 bits a channel, red highest; an alpha channel holds
    // premultiplied colours.
    const qreal a = alpha ? color.alphaF() : 1.0;
    // Half-transparent red (alpha 128) at depth 32 gives 0x80800000, at other depths 0x00FF0000.
    const auto channel = [a](int value, int shift) { return quint32(std::lround(value * a)) << shift; };
    quint32 pixel = channel(color.red(), 16) | channel(color.green(), 8) | channel(color.blue(), 0);
    if (alpha)
        pixel |= quint32(std::lround(a * 255)) << 24;
    xcb_change_window_attributes(c, id, XCB_CW_BACK_PIXEL, &pixel);
    xcb_flush(c);
}

} // namespace pondry::X11WindowBackground
