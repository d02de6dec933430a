#pragma once

#include "model/Hashing.h"
#include "model/Json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace pondry {

// What is remembered of one finished upload (an element of the share history).
struct ShareRecord
{
    QUuid id;
    QString serviceID;
    QString title;
    QUrl url;
    QDateTime date;
    std::optional<QDateTime> expiresAt; // absent for links that never expire
    QStringList fileNames;
    std::optional<QString> remoteID;    // what deleting the link needs
    std::optional<QString> remoteToken; // kept and written back unchanged

    // True once the link has stopped working; an expiry equal to `at` counts as expired.
    bool isExpired(const QDateTime &at) const { return expiresAt && *expiresAt <= at; }

    friend bool operator==(const ShareRecord &, const ShareRecord &) = default;

    static auto jsonFields()
    {
        using namespace json;
        using S = ShareRecord;
        return std::tuple{field("id", &S::id),
                          field("serviceID", &S::serviceID),
                          field("title", &S::title),
                          field("url", &S::url),
                          field("date", &S::date),
                          field("expiresAt", &S::expiresAt, Presence::Optional),
                          field("fileNames", &S::fileNames),
                          field("remoteID", &S::remoteID, Presence::Optional),
                          field("remoteToken", &S::remoteToken, Presence::Optional)};
    }
};

inline size_t qHash(const ShareRecord &r, size_t seed = 0) noexcept
{
    return HashBuilder(seed)
        .addAll(r.id, r.serviceID, r.title, r.url, r.date, r.expiresAt, r.fileNames, r.remoteID,
                r.remoteToken)
        .value();
}

} // namespace pondry
