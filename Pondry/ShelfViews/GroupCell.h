#pragma once

#include "ShelfViews/EntryZone.h"

#include <QList>
#include <QPalette>
#include <QRectF>
#include <QStringList>

#include <optional>

class QPainter;

namespace pondry {

struct ItemGroup;

// One group of the detail grid: a small fanned pile of its first members with their count.
struct GroupCell
{
    struct State
    {
        bool peeked = false;
        bool targeted = false;
        // As a grid cell's: how far the peeked look has come, unset to follow `peeked`.
        std::optional<qreal> lift;
        qreal liftLevel() const { return lift ? *lift : (peeked ? 1.0 : 0.0); }
    };

    // How the member at position k of the n shown lies in the pile, from the pile's centre.
    struct Layer
    {
        qreal angle = 0; // degrees, clockwise
        qreal dx = 0;
        qreal dy = 0; // downwards
        bool operator==(const Layer &) const = default;
    };
    static Layer layer(int k, int shown, bool peeked);
    // Between the closed (0) and the fanned (1) pile.
    static Layer layer(int k, int shown, qreal fanned);
    static int shownMembers(int members) { return std::min(3, members); }

    static QList<EntryZone> zones(const QSizeF &size, bool peeked);

    static QString toolTip(const ItemGroup &group);

    static QStringList paint(QPainter &painter, const QRectF &rect, const ItemGroup &group, const State &state,
                             const QPalette &palette);
};

} // namespace pondry
