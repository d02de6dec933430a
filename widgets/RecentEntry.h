#pragma once

#include "ShelfSnapshot.h"

#include <QDateTime>
#include <QList>

namespace pondry {

// What the widget shows at one moment: the shelves read from "widget.json" and when.
struct RecentEntry
{
    QDateTime date;
    QList<ShelfSnapshot> shelves;

    bool operator==(const RecentEntry &) const = default;
};

} // namespace pondry
