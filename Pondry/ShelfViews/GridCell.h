#pragma once

#include "ShelfViews/EntryZone.h"

#include <QList>
#include <QPalette>
#include <QRectF>
#include <QStringList>

#include <optional>

class QPainter;

namespace pondry {

struct ShelfItem;

// One item as a square card of the detail grid (side 112) or of a browsed folder (side 84).
struct GridCell
{
    struct State
    {
        bool selected = false;
        bool peeked = false;
        bool missing = false;
        // How far the peeked look has come while it eases in or out: 0 none, 1 whole. Unset, it
        // follows `peeked`.
        std::optional<qreal> lift;
        qreal liftLevel() const { return lift ? *lift : (peeked ? 1.0 : 0.0); }
    };

    static constexpr qreal peekScale = 1.06;

    // The badges' click areas of a cell of the given size while it is peeked (none otherwise).
    static QList<EntryZone> zones(const QSizeF &size, bool peeked, bool missing);
    // Where the badges are drawn: centred in their zones.
    static QRectF badgeRect(const EntryZone &zone);

    // Paints the cell into `rect` (side × side) and returns the thumbnail keys it drew.
    static QStringList paint(QPainter &painter, const QRectF &rect, const ShelfItem &item, const State &state,
                             const QPalette &palette);
};

} // namespace pondry
