#pragma once

class QWindow;

// Which virtual desktops a window shows on, through the EWMH `_NET_WM_DESKTOP`.
namespace pondry::X11Desktop {

// Every desktop, or only the one that is current now. Before the window is mapped this is the
// window's own property; once it is mapped the window manager owns the property, so the change
// is asked of it with a client message to the root window. Nothing happens off X11.
void setOnAllDesktops(QWindow *window, bool all);

// The value the window has now: 0xFFFFFFFF for every desktop; nothing read gives -1.
long long desktopOf(QWindow *window);

} // namespace pondry::X11Desktop
