#pragma once

#include <QList>
#include <QRectF>

#include <optional>

namespace pondry {

// A small clickable area of a cell or row (a badge or a pill), in the cell's own coordinates
// (origin top left). A press inside it runs its action instead of a click or a drag.
struct EntryZone
{
    enum class Action {
        quickLook, // the item alone, whatever the selection
        locate,    // the item's file is missing
        remove,    // the item alone
        spread,    // the group
        removeGroup, // every member of the group
    };

    QRectF rect;
    Action action = Action::quickLook;

    bool operator==(const EntryZone &) const = default;

    // The first zone, in list order, holding the point. A copy: the zones are often a
    // temporary list, gone by the time a pointer into it would be read.
    static std::optional<EntryZone> hit(const QList<EntryZone> &zones, const QPointF &point)
    {
        for (const EntryZone &zone : zones) {
            if (zone.rect.contains(point))
                return zone;
        }
        return std::nullopt;
    }
};

} // namespace pondry
