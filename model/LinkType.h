#pragma once

#include "model/Json.h"

#include <QString>

namespace pondry {

// The kind of link an upload creates; the raw string is the stored form.
enum class LinkType { page, download, direct };

// The text pickers show for a link type.
QString title(LinkType type);

} // namespace pondry

template <>
struct pondry::json::EnumTraits<pondry::LinkType>
{
    static constexpr std::array entries{std::pair{pondry::LinkType::page, "page"},
                                        std::pair{pondry::LinkType::download, "download"},
                                        std::pair{pondry::LinkType::direct, "direct"}};
};
