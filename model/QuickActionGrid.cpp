/*
 * Computes the cell, keep strip and drop zone rectangles from a view size and tests points against
 * them. The constructor stores the layout that hitTest() reads, while the drop zone is worked out
 * afresh on each call.
 */
#include "model/QuickActionGrid.h"

#include <algorithm>

namespace pondry {

namespace {
bool contains(const CodableRect &r, const QPointF &p)
{
    return r.x <= p.x() && p.x() <= r.x + r.width && r.y <= p.y() && p.y() <= r.y + r.height;
}
} // namespace

QuickActionGrid::QuickActionGrid(const QSizeF &size, qsizetype count)
{
    const int n = static_cast<int>(std::clamp<qsizetype>(count, 0, maxCells));
    // Never zero, as the cell width is divided by it; two to four cells fill one row exactly.
    const int columns = n < 2 ? 1 : std::min(n, maxColumns);
    // Rounds up: five cells give (5 + 3) / 4 = 2 rows. No cells still count as one row, which
    // keeps the divisor below above zero.
    const int rows = std::max(1, (n + maxColumns - 1) / maxColumns);
    // Five cells in a 300 by 220 view are (300 - 20 - 24) / 4 = 64 wide and (220 - 74 - 10 - 8) /
    // 2 = 64 high; a view too small gives 0, not a negative size.
    const double cellWidth =
        std::max(0.0, (size.width() - 2 * inset - (columns - 1) * spacing) / columns);
    const double cellHeight =
        std::max(0.0, (size.height() - firstRowTop - inset - (rows - 1) * spacing) / rows);

    cells.reserve(n);
    for (int i = 0; i < n; ++i) {
        const int column = i % columns;
        const int row = i / columns;
        cells.append(CodableRect{inset + column * (cellWidth + spacing),
                                 firstRowTop + row * (cellHeight + spacing), cellWidth, cellHeight});
    }
    keep = CodableRect{inset, keepTop, std::max(0.0, size.width() - 2 * inset), keepHeight};
}

QuickActionGrid::Hit QuickActionGrid::hitTest(const QPointF &point) const
{
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (contains(cells.at(i), point))
            return Hit::action(static_cast<int>(i));
    }
    if (contains(keep, point))
        return Hit::keep();
    return Hit::none();
}

CodableRect QuickActionGrid::dropZone(const QSizeF &size)
{
    const double width = std::min(dropZoneMaxWidth, std::max(0.0, size.width() - 2 * inset));
    // In a 300 by 220 view the zone is 140 wide at x 80, y 168; a view less than 52 high pins it
    // to the top edge.
    const double top = std::max(0.0, size.height() - dropZoneHeight - dropZoneBottomGap);
    return CodableRect{(size.width() - width) / 2, top, width, dropZoneHeight};
}

bool QuickActionGrid::dropZoneContains(const QPointF &point, const QSizeF &size)
{
    return contains(dropZone(size), point);
}

} // namespace pondry
