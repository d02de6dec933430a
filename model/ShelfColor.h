#pragma once

#include "model/Json.h"

namespace pondry {

// The nine shelf colours in palette order: the picker lists them so, and a new shelf takes the
// first one no open shelf uses.
enum class ShelfColor { blue, purple, pink, red, orange, yellow, green, teal, graphite };

} // namespace pondry

template <>
struct pondry::json::EnumTraits<pondry::ShelfColor>
{
    using C = pondry::ShelfColor;
    static constexpr std::array entries{std::pair{C::blue, "blue"},     std::pair{C::purple, "purple"},
                                        std::pair{C::pink, "pink"},     std::pair{C::red, "red"},
                                        std::pair{C::orange, "orange"}, std::pair{C::yellow, "yellow"},
                                        std::pair{C::green, "green"},   std::pair{C::teal, "teal"},
                                        std::pair{C::graphite, "graphite"}};
};
