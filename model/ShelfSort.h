#pragma once

#include "model/Json.h"

#include <QList>

#include <functional>

namespace pondry {

struct ShelfItem;

// The five orders of a shelf's items; the raw string is the stored form.
enum class ShelfSort { dateAdded, nameAscending, nameDescending, kind, size };

using ItemSizeFunction = std::function<qint64(const ShelfItem &)>;

// A stably sorted copy of the items in the mode's order. Names order naturally ("file2" before
// "file10", case ignored); `size` puts the largest first, measured by sizeOf (the item's own
// byte size when empty). Each item's kind, size and name are taken once per call, so a file
// that changes meanwhile cannot make the order inconsistent, and a folder is walked once.
QList<ShelfItem> sorted(ShelfSort mode, const QList<ShelfItem> &items,
                        const ItemSizeFunction &sizeOf = {});

} // namespace pondry

template <>
struct pondry::json::EnumTraits<pondry::ShelfSort>
{
    static constexpr std::array entries{std::pair{pondry::ShelfSort::dateAdded, "dateAdded"},
                                        std::pair{pondry::ShelfSort::nameAscending, "nameAscending"},
                                        std::pair{pondry::ShelfSort::nameDescending, "nameDescending"},
                                        std::pair{pondry::ShelfSort::kind, "kind"},
                                        std::pair{pondry::ShelfSort::size, "size"}};
};
