#pragma once

#include "ShelfViews/EntryZone.h"

#include <QList>
#include <QPalette>
#include <QRectF>
#include <QStringList>

class QPainter;

namespace pondry {

struct ShelfItem;

// One item as a row of the detail list or of a browsed folder's list.
struct ListRow
{
    struct State
    {
        bool selected = false;
        bool peeked = false;
        bool missing = false;
        bool folder = false;
    };

    static constexpr qreal height = 40.0; // a 32 pt thumbnail with 4 pt above and below
    // A folder's row ends in the chevron button, outside the row's click overlay.
    static constexpr qreal chevronWidth = 22.0;

    // The part of the row that takes clicks, drags and menus (row coordinates).
    static QRectF overlayRect(const QSizeF &row, bool folder);
    // The chevron button of a folder's row, empty for other rows.
    static QRectF chevronRect(const QSizeF &row, bool folder);
    // The badges' click areas within the overlay while the row is peeked (none otherwise).
    static QList<EntryZone> zones(const QSizeF &overlay, bool peeked, bool missing);

    static QStringList paint(QPainter &painter, const QRectF &rect, const ShelfItem &item, const State &state,
                             const QPalette &palette);
};

} // namespace pondry
