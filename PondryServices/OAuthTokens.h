#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace pondry {

// What is kept per connected OAuth service.
struct OAuthTokens
{
    QString accessToken;
    std::optional<QString> refreshToken;
    std::optional<QDateTime> expiresAt; // absent when the provider gave no lifetime
    std::optional<QString> account;     // a label; sign-in never fills it

    // Expired, or expiring within a minute of `now`: a request started now might outlive it.
    bool isExpired(const QDateTime &now = QDateTime::currentDateTimeUtc()) const
    {
        return expiresAt && *expiresAt < now.addSecs(60);
    }

    // The stored text: a compact object with "accessToken" and, when present, "refreshToken",
    // "expiresAt" (seconds since 2001-01-01T00:00:00Z, the form the secret store has always
    // kept) and "account".
    QByteArray toJson() const;
    // Reads that text; "expiresAt" may also be an ISO 8601 string. Nothing when it does not fit.
    static std::optional<OAuthTokens> fromJson(const QByteArray &text);

    bool operator==(const OAuthTokens &) const = default;
};

} // namespace pondry
