/*
 * Turns a count and a width into rects: equal squares filled row by row for a grid, full-width
 * rows stacked downwards for a list. The total height is then read off the last rect.
 */
#include "ShelfViews/EntryLayout.h"

#include <cmath>

namespace pondry {

int EntryLayout::columns(qreal width, qreal padding)
{
    const qreal usable = width - 2 * padding;
    // n columns have only n - 1 gaps, so one spacing is added before dividing: width 380 with
    // padding 10 gives 368 / 120, three columns.
    return std::max(1, static_cast<int>(std::floor((usable + gridSpacing) / (gridMinimum + gridSpacing))));
}

QList<QRectF> EntryLayout::rects(int count, qreal width, const std::function<qreal(int)> &rowHeight) const
{
    QList<QRectF> result;
    result.reserve(count);
    if (mode == Mode::grid) {
        const int n = columns(width, padding);
        const qreal columnWidth = std::max<qreal>(0, (width - 2 * padding - (n - 1) * gridSpacing) / n);
        for (int i = 0; i < count; ++i) {
            const int column = i % n;
            const int row = i / n;
            const qreal x = padding + column * (columnWidth + gridSpacing) + (columnWidth - cellSide) / 2;
            result.append(QRectF(x, padding + row * (cellSide + gridSpacing), cellSide, cellSide));
        }
        return result;
    }
    qreal y = padding;
    const qreal rowWidth = std::max<qreal>(0, width - 2 * padding);
    for (int i = 0; i < count; ++i) {
        const qreal h = rowHeight ? rowHeight(i) : 0;
        result.append(QRectF(padding, y, rowWidth, h));
        y += h + listSpacing;
    }
    return result;
}

qreal EntryLayout::contentHeight(const QList<QRectF> &rects) const
{
    // Relies on the order of the rects: no earlier one reaches lower than the last.
    return rects.isEmpty() ? 2 * padding : rects.constLast().bottom() + padding;
}

} // namespace pondry
