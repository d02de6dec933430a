#pragma once

class QWindow;

// Which virtual desktops a window shows on, through the EWMH `_NET_WM_DESKTOP`.
namespace pondry::X11Desktop {

// Every desktop, or only the one that is current now. Until the window manager has taken the
// window on this is the window's own property; once the window is shown the change is also asked
// of the window manager with a client message to the root window, which is the one way every
// window manager honours. Called before the map and again once the map has been asked for.
// Nothing happens off X11.
void setOnAllDesktops(QWindow *window, bool all);

// Whenever the window manager puts the window in the demands-attention state, asks it to take
// the state off again, for as long as the window lives.
void refuseDemandsAttention(QWindow *window);

// Gives the keyboard to `window`, a mapped window of this program, at the X server time of the
// user's input that asked for it; the window manager learns of it from the focus change. For a
// hand-over between two windows of the program while the first still has the keyboard, which
// asking the window manager for would leave to its focus policy and timing. Nothing happens off
// X11 or for a window that is not shown.
void giveKeyboard(QWindow *window, unsigned long userTime);

// The value the window has now: 0xFFFFFFFF for every desktop; nothing read gives -1.
long long desktopOf(QWindow *window);

} // namespace pondry::X11Desktop
