#pragma once

#include "model/Json.h"

namespace pondry::Screenshot {

// What a capture asks the user to pick.
enum class Mode { area, window, screen };

} // namespace pondry::Screenshot

template <>
struct pondry::json::EnumTraits<pondry::Screenshot::Mode>
{
    using M = pondry::Screenshot::Mode;
    static constexpr std::array entries{std::pair{M::area, "area"}, std::pair{M::window, "window"},
                                        std::pair{M::screen, "screen"}};
};
