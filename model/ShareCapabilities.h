/*
 * Describes a service's upload abilities as a plain value that can be compared, hashed and mapped
 * to JSON. ShareOptions::validate() reads the email, password, folder and expiration flags from it
 * to decide which of its checks apply. Equality follows the members by itself, but jsonFields()
 * and qHash() name them by hand, so a new member has to be added to both.
 */
#pragma once

#include "model/Hashing.h"
#include "model/Json.h"
#include "model/LinkType.h"

#include <QList>

#include <optional>

namespace pondry {

// What one sharing service can do with the options of an upload. Absent limits mean no limit.
struct ShareCapabilities
{
    QList<LinkType> linkTypes;
    bool expiration = false;
    bool password = false;
    bool email = false;
    bool longLink = false;
    bool folder = false;
    bool zip = false;
    bool imagesOnly = false;
    std::optional<int> maxItems;
    std::optional<qint64> maxItemSize;
    std::optional<qint64> maxCombinedSize;

    friend bool operator==(const ShareCapabilities &, const ShareCapabilities &) = default;

    static auto jsonFields()
    {
        using namespace json;
        using S = ShareCapabilities;
        return std::tuple{field("linkTypes", &S::linkTypes),
                          field("expiration", &S::expiration),
                          field("password", &S::password),
                          field("email", &S::email),
                          field("longLink", &S::longLink),
                          field("folder", &S::folder),
                          field("zip", &S::zip),
                          field("imagesOnly", &S::imagesOnly),
                          field("maxItems", &S::maxItems, Presence::Optional),
                          field("maxItemSize", &S::maxItemSize, Presence::Optional),
                          field("maxCombinedSize", &S::maxCombinedSize, Presence::Optional)};
    }
};

// Hashes the same eleven members that the defaulted == compares, so equal values get equal hashes.
// Hashing something that == ignores would break lookups in hashed containers.
inline size_t qHash(const ShareCapabilities &c, size_t seed = 0) noexcept
{
    return HashBuilder(seed)
        .addAll(c.linkTypes, c.expiration, c.password, c.email, c.longLink, c.folder, c.zip,
                c.imagesOnly, c.maxItems, c.maxItemSize, c.maxCombinedSize)
        .value();
}

} // namespace pondry
