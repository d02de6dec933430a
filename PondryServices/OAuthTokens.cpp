/*
 * Converts the tokens of one service to and from the JSON text that is stored. Reading is all or
 * nothing: a field of the wrong type rejects the whole text, while a missing or null optional
 * field is simply left empty.
 */
#include "PondryServices/OAuthTokens.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <cmath>

namespace pondry {

namespace {
const QDateTime referenceDate = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

// A wrong type sets *bad and still returns a value, so the caller must check the flag before using
// the result. The flag is never cleared here, which lets one flag serve several calls.
std::optional<QString> optionalString(const QJsonObject &o, QLatin1String key, bool *bad)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        *bad = true;
    return v.toString();
}
} // namespace

QByteArray OAuthTokens::toJson() const
{
    QJsonObject o;
    o.insert(QLatin1String("accessToken"), accessToken);
    if (refreshToken)
        o.insert(QLatin1String("refreshToken"), *refreshToken);
    // Dividing by 1000.0 keeps the milliseconds as a fraction: 1500 ms after the reference date is
    // written as 1.5.
    if (expiresAt)
        o.insert(QLatin1String("expiresAt"), referenceDate.msecsTo(*expiresAt) / 1000.0);
    if (account)
        o.insert(QLatin1String("account"), *account);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<OAuthTokens> OAuthTokens::fromJson(const QByteArray &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    if (!o.value(QLatin1String("accessToken")).isString())
        return std::nullopt;
    OAuthTokens t;
    bool bad = false;
    t.accessToken = o.value(QLatin1String("accessToken")).toString();
    t.refreshToken = optionalString(o, QLatin1String("refreshToken"), &bad);
    t.account = optionalString(o, QLatin1String("account"), &bad);
    const QJsonValue expires = o.value(QLatin1String("expiresAt"));
    if (expires.isDouble()) {
        const double seconds = expires.toDouble();
        // The bound keeps the conversion in range: 1e11 seconds are 1e14 milliseconds, which fits
        // easily in a qint64.
        if (!std::isfinite(seconds) || std::abs(seconds) > 1e11)
            return std::nullopt;
        // Rounding, not truncation, brings back the exact millisecond when the fraction has no
        // exact binary form.
        t.expiresAt = referenceDate.addMSecs(static_cast<qint64>(std::llround(seconds * 1000.0)));
    } else if (expires.isString()) {
        const QDateTime parsed = QDateTime::fromString(expires.toString(), Qt::ISODate);
        if (!parsed.isValid())
            return std::nullopt;
        t.expiresAt = parsed.toUTC();
    } else if (!expires.isUndefined() && !expires.isNull()) {
        return std::nullopt;
    }
    if (bad)
        return std::nullopt;
    return t;
}

} // namespace pondry
