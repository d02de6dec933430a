#pragma once

#include "model/Json.h"

namespace pondry {

// The five orders of a shelf's items; the raw string is the stored form.
enum class ShelfSort { dateAdded, nameAscending, nameDescending, kind, size };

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
