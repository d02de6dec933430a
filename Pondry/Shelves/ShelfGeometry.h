#pragma once

#include "model/AppSettings.h"
#include "model/DockEdge.h"
#include "platform/ScreenProvider.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

// Where shelf windows go: placement, keeping on screen, docking. Pure functions on rectangles
// in the bottom-left coordinates of ScreenProvider (y is a frame's bottom edge), so the numbers
// read as designed; the window controller converts at the window boundary.
namespace pondry::ShelfGeometry {

// New shelves keep this far from the visible frame's edges.
inline constexpr double placementMargin = 20;
// Arranging: distance from the visible frame's top right corner, and between shelves.
inline constexpr double arrangeMargin = 16;
inline constexpr double arrangeSpacing = 12;
// Snapping: how near an edge must come to be pulled in, and the gap it keeps.
inline constexpr double snapThreshold = 20;
inline constexpr double snapGap = 8;
// A retracted shelf leaves this much of itself on screen; an expanded one keeps this inset.
inline constexpr double sliver = 14;
inline constexpr double expandedInset = 4;
inline constexpr QSizeF minimumSize{210, 240};

// The first screen whose frame contains the point, else the main (first) screen; none when
// no screen is attached.
std::optional<ScreenInfo> screenContaining(const QList<ScreenInfo> &screens, const QPointF &point);
// The first screen whose frame intersects the rectangle, else the main screen.
std::optional<ScreenInfo> screenIntersecting(const QList<ScreenInfo> &screens, const QRectF &rect);
// The screen holding most of the rectangle, else the main screen: "the screen a window is on".
std::optional<ScreenInfo> screenMostlyHolding(const QList<ScreenInfo> &screens, const QRectF &rect);
std::optional<ScreenInfo> screenNamed(const QList<ScreenInfo> &screens, const QString &name);

// Where a new panel of this size opens: centred on `at` when given, else where `location`
// says on the screen under `pointer` (which also serves as the reference point without `at`).
QPointF initialOrigin(const QSizeF &size, const std::optional<QPointF> &at, const QPointF &pointer,
                      AppSettings::ShelfLocation location, const QList<ScreenInfo> &screens);

// Moved, never resized, into the visible frame of the screen it touches; a rectangle too big
// for that frame ends aligned with its right and top edges. Unchanged without screens.
QRectF clampToScreen(const QRectF &rect, const QList<ScreenInfo> &screens);

// The edge a panel docks to when none is asked for: right when its centre lies right of the
// visible frame's centre, left otherwise (a centred panel docks left).
DockEdge nearerEdge(const QRectF &frame, const QRectF &visibleFrame);
// The edge of `screen` a shelf at `frame` docks to when it asks for `wanted`: the other one when
// another screen lies beyond `wanted` beside the shelf, where its retracted part would show.
DockEdge dockableEdge(DockEdge wanted, const QRectF &frame, const ScreenInfo &screen,
                      const QList<ScreenInfo> &screens);
// The panel slid off the edge with only the sliver on screen.
QRectF retracted(const QRectF &frame, DockEdge edge, const QRectF &visibleFrame);
// The panel fully on screen, the inset away from the edge.
QRectF expanded(const QRectF &frame, DockEdge edge, const QRectF &visibleFrame);

} // namespace pondry::ShelfGeometry
