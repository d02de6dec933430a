#pragma once

#include "model/Json.h"

namespace pondry {

// The side of the screen a shelf is docked to.
enum class DockEdge { left, right };

} // namespace pondry

template <>
struct pondry::json::EnumTraits<pondry::DockEdge>
{
    static constexpr std::array entries{std::pair{pondry::DockEdge::left, "left"},
                                        std::pair{pondry::DockEdge::right, "right"}};
};
