#pragma once

#include <QMargins>
#include <QRect>

#include <optional>

class QByteArray;
class QWindow;

// What Pondry asks of the window manager about its own windows, through the EWMH and ICCCM:
// which virtual desktops a window shows on (`_NET_WM_DESKTOP`), its type and group, its taskbar
// and pager presence, the demands-attention state it refuses, the keyboard handed between its
// windows, and where the window is and the window manager says it put it.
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

// Makes a top-level window a utility window (_NET_WM_WINDOW_TYPE_UTILITY, ahead of the types Qt
// wrote) that belongs to no window group: no WM_TRANSIENT_FOR (the window is made as an ordinary
// one to Qt, which makes every tool window without a parent a transient of its hidden group
// leader), no group in WM_HINTS and no WM_CLIENT_LEADER. Window managers treat a group's
// transients, and some (xfwm4) every utility window of a group, by the group: KWin minimises
// them while no main window of the group shows, xfwm4 moves them to the layer of a window of the
// group mapped later, under other programs' windows whatever layer they asked for. Called before
// every map, since Qt writes the types again when the window's flags change. Nothing happens off
// X11.
void setStandaloneUtility(QWindow *window);

// Where a mapped window is on the screen, as the X server has it rather than as the last notice
// Qt read says (a window manager that does not honour the window's gravity reports the place it
// was asked for, not the one it gave), and the frame the window manager drew around it
// (_NET_FRAME_EXTENTS, none before it has said). In the window's device-independent pixels.
// Nothing off X11 or for a window that is not shown.
struct Placement
{
    QRect window;
    QMargins frame;
};
std::optional<Placement> placement(QWindow *window);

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

// Asks the window manager to list the (mapped) window in the taskbar and the pagers, or to skip
// it in both (`_NET_WM_STATE_SKIP_TASKBAR` and `_NET_WM_STATE_SKIP_PAGER`). A mapped window's
// state is the window manager's to change. Nothing happens off X11.
void setSkipTaskbar(QWindow *window, bool skip);

// A native event that tells where `window` is now, in device-independent pixels: a configure
// notice for it. `fromWindowManager` is set for the window manager's own (synthetic) notice,
// which gives the place and size it chose together; the server's notice of a resize leaves the
// place relative to the frame.
struct PlacementNotice {
    QRect placed;
    bool fromWindowManager = false;
};
std::optional<PlacementNotice> placementNotice(QWindow *window, const QByteArray &eventType, void *message);

// Asks for `geometry` (device-independent pixels) again. A window manager answers a configure
// request with a notice of where the window is, even when nothing changes.
void askGeometry(QWindow *window, const QRect &geometry);

} // namespace pondry::X11Desktop
