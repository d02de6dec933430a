#pragma once

#include <QList>
#include <QRectF>

#include <functional>

namespace pondry {

// Where the cells of a grid or the rows of a list lie in a scrolling column of a given width.
// Pure, so that the sizes that decide where a click lands are tested as numbers.
struct EntryLayout
{
    // The minimum column width of every shelf grid.
    static constexpr qreal gridMinimum = 112.0;
    static constexpr qreal gridSpacing = 8.0;
    static constexpr qreal listSpacing = 1.0;

    enum class Mode { grid, list };

    Mode mode = Mode::grid;
    qreal cellSide = gridMinimum; // grid: every cell is this square, centred in its column
    qreal padding = 10.0;         // on all four sides

    // As many columns of at least 112 as the width holds, never fewer than one.
    static int columns(qreal width, qreal padding);

    // The rect of each entry; in a list each row spans the width less the padding and is
    // `rowHeight(i)` high.
    QList<QRectF> rects(int count, qreal width, const std::function<qreal(int)> &rowHeight = {}) const;
    // The height the entries need, padding included.
    qreal contentHeight(const QList<QRectF> &rects) const;
};

} // namespace pondry
