#pragma once

class QColor;
class QWindow;

namespace pondry::X11WindowBackground {

// The colour the X server fills a window's newly exposed parts with, before the program has
// painted them (a window grown by one step of an animation). Qt creates its windows without
// one, so such a part shows whatever lay beneath. `color` may be translucent on a window with
// an alpha channel. Nothing happens off X11 or before the window exists.
void set(QWindow *window, const QColor &color);

} // namespace pondry::X11WindowBackground
