#pragma once

#include "ShelfViews/EntryZone.h"

#include <QList>
#include <QPalette>
#include <QPointF>
#include <QRectF>
#include <QStringList>

class QPainter;

namespace pondry {

struct ItemGroup;

// One group as a row of the detail list: two fanned thumbnails, the name and the count.
struct GroupRow
{
    struct State
    {
        bool peeked = false;
        bool targeted = false;
    };

    static constexpr qreal height = 37.0; // 28 pt thumbnails lifted 3 pt, 3 pt above and below
    static constexpr qreal spreadWidth = 90.0;

    // Offset of the thumbnail at position i (0 or 1) from the first one's place (y down).
    static QPointF thumbnailOffset(int i) { return {5.0 * i, -3.0 * i}; }
    static int shownThumbnails(int members) { return std::min(2, members); }
    static QList<EntryZone> zones(const QSizeF &row, bool peeked);

    static QStringList paint(QPainter &painter, const QRectF &rect, const ItemGroup &group, const State &state,
                             const QPalette &palette);
};

} // namespace pondry
