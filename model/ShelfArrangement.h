#pragma once

#include "model/Json.h"

#include <QList>
#include <QRectF>
#include <QSizeF>

#include <optional>

// Layout of shelf windows on plain rectangles. Coordinates are the screen's with the origin at the
// bottom left and y growing upwards: a rectangle is (x, y, width, height) with y its bottom edge
// and y + height its top. Only x(), y(), width() and height() of QRectF are meaningful here;
// conversion to Qt's top-left coordinates happens at the window boundary.
namespace pondry::ShelfArrangement {

enum class Style { grid, stack };

// How far each window of a cascade sits left of and below the one before.
inline constexpr double stackStep = 24;

// New frames for windows of the given sizes, in the same order and with the same sizes:
// `grid` fills rows from the top right leftwards, `stack` cascades from the top right.
QList<QRectF> arrange(const QList<QSizeF> &sizes, Style style, const QRectF &screen, double margin,
                      double spacing);

// The frame moved by less than `threshold` along each axis so that its edges meet the screen's
// edges (`gap` inside them) or another shelf's edges (flush, or `gap` apart).
QRectF snap(const QRectF &frame, const QList<QRectF> &others, const QRectF &screen, double threshold,
            double gap);

// The offset that moves the closest point onto the closest guide, when that distance is below
// `threshold`; ties go to the earlier point, then the earlier guide.
std::optional<double> bestOffset(const QList<double> &points, const QList<double> &guides, double threshold);

} // namespace pondry::ShelfArrangement

template <>
struct pondry::json::EnumTraits<pondry::ShelfArrangement::Style>
{
    static constexpr std::array entries{std::pair{pondry::ShelfArrangement::Style::grid, "grid"},
                                        std::pair{pondry::ShelfArrangement::Style::stack, "stack"}};
};
