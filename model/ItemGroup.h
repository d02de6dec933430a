#pragma once

#include "model/ShelfItem.h"

#include <QList>
#include <QString>
#include <QUuid>

namespace pondry {

// The items of one shelf that share a `groupID`, shown as one entry. Groups are not stored on
// their own: they exist only as the group fields of their items.
struct ItemGroup
{
    QUuid id;
    QString name;
    QList<ShelfItem> items;

    bool operator==(const ItemGroup &) const = default;
};

size_t qHash(const ItemGroup &group, size_t seed = 0) noexcept;

} // namespace pondry
