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

// For as long as `window` lives, a press on it gives it the keyboard while no program has the
// keyboard (the X input focus is on no window, the root or the window manager's own window). A
// window manager can count a window as focused that never got the input focus: xfwm4 takes the
// focus events the server sends to the window under the pointer, when the focused window of
// another program goes and the focus returns to the pointer's root, for that window's own, names
// it the active window and puts the real focus on a window of its own. Keys then go nowhere, and a
// click on the window changes nothing, since the window manager sees nothing to change. The focus
// is set at the press's server time, so a later focus change by anyone stands. Nothing happens off
// X11.
void givePressedKeyboard(QWindow *window);

// The value the window has now: 0xFFFFFFFF for every desktop; nothing read gives -1.
long long desktopOf(QWindow *window);

} // namespace pondry::X11Desktop
