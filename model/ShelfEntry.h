#pragma once

#include "model/ItemGroup.h"
#include "model/ShelfItem.h"

#include <QList>
#include <QUuid>

#include <variant>

namespace pondry {

// One row of a shelf view: a single item, or a group of items standing where its first member
// stood.
class ShelfEntry
{
public:
    ShelfEntry(ShelfItem item) : m_value(std::move(item)) {}
    ShelfEntry(ItemGroup group) : m_value(std::move(group)) {}

    bool isGroup() const { return std::holds_alternative<ItemGroup>(m_value); }
    const ShelfItem *item() const { return std::get_if<ShelfItem>(&m_value); }
    const ItemGroup *group() const { return std::get_if<ItemGroup>(&m_value); }

    // The item's identifier, or the group's.
    QUuid id() const;
    // The group's members, or just the item.
    QList<ShelfItem> items() const;

    bool operator==(const ShelfEntry &) const = default;

private:
    std::variant<ShelfItem, ItemGroup> m_value;
};

size_t qHash(const ShelfEntry &entry, size_t seed = 0) noexcept;

} // namespace pondry
