/*
 * Works out shelf window positions from a list of screens and plain rectangles whose y grows
 * upward, holding no state between calls. The lookups at the top turn a point, a rectangle or a
 * name into a screen, and all but the lookup by name fall back to the first in the list. Placement
 * and clamping build on those lookups, choosing a screen by its full frame but positioning within
 * its visible frame. The docking functions take the screen or its rectangles from the caller and
 * change only x.
 */
#include "Shelves/ShelfGeometry.h"

#include <algorithm>

namespace pondry::ShelfGeometry {

namespace {

// QRectF::contains leaves out the right and top edges only for some shapes; a screen's frame
// holds the points on its left and bottom edges but not on its right and top ones.
bool holds(const QRectF &frame, const QPointF &p)
{
    // Half-open on both axes, so screens side by side never both claim their shared border: with
    // frames 0 to 1920 and 1920 to 3840, x = 1920 belongs to the second.
    return p.x() >= frame.x() && p.x() < frame.x() + frame.width() && p.y() >= frame.y()
           && p.y() < frame.y() + frame.height();
}

std::optional<ScreenInfo> mainScreen(const QList<ScreenInfo> &screens)
{
    if (screens.isEmpty())
        return std::nullopt;
    return screens.first();
}

} // namespace

std::optional<ScreenInfo> screenContaining(const QList<ScreenInfo> &screens, const QPointF &point)
{
    for (const ScreenInfo &screen : screens) {
        if (holds(screen.frame, point))
            return screen;
    }
    return mainScreen(screens);
}

std::optional<ScreenInfo> screenIntersecting(const QList<ScreenInfo> &screens, const QRectF &rect)
{
    for (const ScreenInfo &screen : screens) {
        if (screen.frame.intersects(rect))
            return screen;
    }
    return mainScreen(screens);
}

std::optional<ScreenInfo> screenMostlyHolding(const QList<ScreenInfo> &screens, const QRectF &rect)
{
    std::optional<ScreenInfo> best;
    // Starting at zero with a strict comparison, a screen that merely touches the rectangle never
    // wins, and of two equal shares the earlier screen keeps it.
    double bestArea = 0;
    for (const ScreenInfo &screen : screens) {
        const QRectF common = screen.frame.intersected(rect);
        const double area = common.width() * common.height();
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    return best ? best : mainScreen(screens);
}

std::optional<ScreenInfo> screenNamed(const QList<ScreenInfo> &screens, const QString &name)
{
    for (const ScreenInfo &screen : screens) {
        if (screen.name == name)
            return screen;
    }
    return std::nullopt;
}

QPointF initialOrigin(const QSizeF &size, const std::optional<QPointF> &at, const QPointF &pointer,
                      AppSettings::ShelfLocation location, const QList<ScreenInfo> &screens)
{
    const double w = size.width();
    const double h = size.height();
    const QPointF reference = at ? *at : pointer;
    // An explicit point is used as given: neither the location setting nor any screen edge changes
    // the result.
    if (at)
        return {at->x() - w / 2, at->y() - h / 2};
    const std::optional<ScreenInfo> screen = screenContaining(screens, reference);
    // With no screens an empty rectangle at the pointer stands in, so the cases below still give a
    // position near it.
    const QRectF v = screen ? screen->visibleFrame : QRectF(reference, QSizeF(0, 0));
    const double m = placementMargin;
    using L = AppSettings::ShelfLocation;
    switch (location) {
    case L::cursor:
        break;
    case L::center:
        return {v.center().x() - w / 2, v.center().y() - h / 2};
    case L::topLeft:
        return {v.x() + m, v.y() + v.height() - h - m};
    // In a visible frame 1920 by 1040 at the origin, a 250 by 290 panel gets x = 1920 - 250 - 20 =
    // 1650 and y = 1040 - 290 - 20 = 730.
    case L::topRight:
        return {v.x() + v.width() - w - m, v.y() + v.height() - h - m};
    case L::bottomLeft:
        return {v.x() + m, v.y() + m};
    case L::bottomRight:
        return {v.x() + v.width() - w - m, v.y() + m};
    }
    return {pointer.x() - w / 2, pointer.y() - h / 2};
}

QRectF clampToScreen(const QRectF &rect, const QList<ScreenInfo> &screens)
{
    const std::optional<ScreenInfo> screen = screenIntersecting(screens, rect);
    if (!screen)
        return rect;
    const QRectF &v = screen->visibleFrame;
    // The outer min has the last word when the rectangle is too wide: 2000 wide in a frame from 0
    // to 1920 gives x = -80. std::clamp would be undefined there, its bounds being reversed.
    const double x = std::min(v.x() + v.width() - rect.width(), std::max(rect.x(), v.x()));
    const double y = std::min(v.y() + v.height() - rect.height(), std::max(rect.y(), v.y()));
    return {x, y, rect.width(), rect.height()};
}

DockEdge nearerEdge(const QRectF &frame, const QRectF &visibleFrame)
{
    return visibleFrame.center().x() < frame.center().x() ? DockEdge::right : DockEdge::left;
}

DockEdge dockableEdge(DockEdge wanted, const QRectF &frame, const ScreenInfo &screen,
                      const QList<ScreenInfo> &screens)
{
    const QRectF &f = screen.frame;
    // Just beyond each edge of the screen, level with the shelf.
    const double y = std::clamp(frame.center().y(), f.y(), f.y() + f.height() - 1);
    // Skips screens with the very same frame, so neither the screen itself nor a mirror of it
    // counts as a neighbour.
    const auto screenBeyond = [&](DockEdge edge) {
        const QPointF beyond(edge == DockEdge::right ? f.x() + f.width() + 0.5 : f.x() - 0.5, y);
        return std::any_of(screens.cbegin(), screens.cend(),
                           [&](const ScreenInfo &other) { return other.frame != f && holds(other.frame, beyond); });
    };
    const DockEdge other = wanted == DockEdge::right ? DockEdge::left : DockEdge::right;
    // With neighbours on both sides, switching would gain nothing, so the wanted edge stands.
    return screenBeyond(wanted) && !screenBeyond(other) ? other : wanted;
}

QRectF retracted(const QRectF &frame, DockEdge edge, const QRectF &v)
{
    // For a visible frame from 0 to 1920 and a 250 wide panel, x is 1906 at the right edge and
    // -236 at the left, leaving 14 showing either way.
    const double x = edge == DockEdge::right ? v.x() + v.width() - sliver : v.x() - frame.width() + sliver;
    return {x, frame.y(), frame.width(), frame.height()};
}

QRectF expanded(const QRectF &frame, DockEdge edge, const QRectF &v)
{
    const double x = edge == DockEdge::right ? v.x() + v.width() - frame.width() - expandedInset : v.x() + expandedInset;
    return {x, frame.y(), frame.width(), frame.height()};
}

} // namespace pondry::ShelfGeometry
