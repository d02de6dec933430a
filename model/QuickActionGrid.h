#pragma once

#include "model/CodableRect.h"

#include <QList>
#include <QPointF>
#include <QSizeF>

namespace pondry {

// The geometry of the quick-action screen a shelf turns into during a drag: a keep strip near
// the top and up to eight action cells below it, four to a row. The drop handling and the view
// that draws the grid both build it from the view's current size, so they agree on every cell.
//
// Coordinates are the shelf view's own, as Qt widgets use them: origin at the top left, y down.
// All rectangle bounds count as inside.
struct QuickActionGrid
{
    // What a point is over.
    struct Hit
    {
        enum class Kind { action, keep, none };

        Kind kind = Kind::none;
        int index = 0; // the cell, for `action`

        static Hit action(int index) { return {Kind::action, index}; }
        static Hit keep() { return {Kind::keep, 0}; }
        static Hit none() { return {Kind::none, 0}; }

        friend bool operator==(const Hit &a, const Hit &b)
        {
            return a.kind == b.kind && (a.kind != Kind::action || a.index == b.index);
        }
    };

    static constexpr int maxCells = 8;
    static constexpr int maxColumns = 4;
    static constexpr double inset = 10;
    static constexpr double keepTop = 30;
    static constexpr double keepHeight = 36;
    static constexpr double spacing = 8;
    static constexpr double firstRowTop = keepTop + keepHeight + spacing; // 74
    // How long the pointer rests on the drop zone before the shelf switches to the grid.
    static constexpr double dwell = 0.3;

    static constexpr double dropZoneMaxWidth = 140;
    static constexpr double dropZoneHeight = 40;
    static constexpr double dropZoneBottomGap = 12;

    CodableRect keep;
    QList<CodableRect> cells;

    QuickActionGrid() = default;
    // Lays out `count` cells (negative as none, more than eight cut to eight) in a view of `size`.
    QuickActionGrid(const QSizeF &size, qsizetype count);

    Hit hitTest(const QPointF &point) const;

    // The zone near the bottom edge that the pointer rests on to bring up the grid.
    static CodableRect dropZone(const QSizeF &size);
    static bool dropZoneContains(const QPointF &point, const QSizeF &size);

    bool operator==(const QuickActionGrid &) const = default;
};

} // namespace pondry
