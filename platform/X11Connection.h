#pragma once

#include <QGuiApplication>

#include <xcb/xcb.h>

namespace pondry::X11 {

// The application's own X connection; null off X11 or before the application exists.
inline xcb_connection_t *connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

} // namespace pondry::X11
