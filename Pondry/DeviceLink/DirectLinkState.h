#pragma once

#include "model/Json.h"

#include <QList>
#include <QString>

#include <optional>
#include <tuple>

namespace pondry {

// A trusted device as "direct.json" keeps it. "secret" is only ever read: files written before
// secrets moved to the keyring may still carry it.
struct StoredPeer
{
    QString id;
    QString name;
    QString kind;
    std::optional<QString> secret;

    friend bool operator==(const StoredPeer &, const StoredPeer &) = default;

    static auto jsonFields()
    {
        using namespace json;
        using S = StoredPeer;
        return std::tuple{field("id", &S::id), field("name", &S::name), field("kind", &S::kind),
                          field("secret", &S::secret, Presence::Optional)};
    }
};

// The persisted part of the device link: the own device id and the trusted devices, oldest
// trust first.
struct DirectLinkState
{
    QString me;
    QList<StoredPeer> trusted;

    friend bool operator==(const DirectLinkState &, const DirectLinkState &) = default;

    static auto jsonFields()
    {
        using namespace json;
        using S = DirectLinkState;
        return std::tuple{field("me", &S::me), field("trusted", &S::trusted)};
    }

    // A state with a new own id and nobody trusted.
    static DirectLinkState fresh();
};

} // namespace pondry
