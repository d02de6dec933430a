#pragma once

#include "model/Json.h"

namespace pondry {

// A device family as the device link keeps and exchanges it: its raw string is the wire form.
enum class DeviceKind { mac, iphone, ipad };

} // namespace pondry

template <>
struct pondry::json::EnumTraits<pondry::DeviceKind>
{
    static constexpr std::array entries{std::pair{pondry::DeviceKind::mac, "mac"},
                                        std::pair{pondry::DeviceKind::iphone, "iphone"},
                                        std::pair{pondry::DeviceKind::ipad, "ipad"}};
};
