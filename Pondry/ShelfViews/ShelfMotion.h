#pragma once

#include <QEasingCurve>

#include <functional>

namespace pondry {

// The one motion of the shelves: a spring (response 0.3 s, damping fraction 0.75) for state
// changes that move things on a shelf, and no motion at all when the desktop asks for none.
namespace ShelfMotion {

// Runs `change`; views that follow the state it changes animate while it runs, unless the
// desktop asks for no motion (asked afresh at each call).
void animate(const std::function<void()> &change);
// Whether the change being made now asked to be animated (and the desktop allows motion).
bool isAnimating();
// Whether the desktop asks for no animations.
bool reducedMotion();
// How far the spring has come at `seconds` after its start: 0 at the start, settling at 1.
double spring(double seconds);
// How long the spring runs until it is settled closely enough to stop, in milliseconds.
int springDurationMs();
// The spring over `springDurationMs()`, for a QPropertyAnimation or QVariantAnimation.
QEasingCurve springCurve();
// Entrances, exits and fades that need no bounce.
QEasingCurve easeOut();

} // namespace ShelfMotion

} // namespace pondry
