#include "PondryServices/ServiceRequests.h"

#include <QJsonDocument>
#include <QTime>
#include <QUrl>

namespace pondry::ServiceRequests {

QString segment(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

bool isDotSegment(const QString &text)
{
    return text == QLatin1String(".") || text == QLatin1String("..");
}

QByteArray jsonBody(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QDateTime wholeSeconds(const QDateTime &date)
{
    QDateTime utc = date.toUTC();
    utc.setTime(QTime(utc.time().hour(), utc.time().minute(), utc.time().second()));
    return utc;
}

QString isoSeconds(const QDateTime &date)
{
    return wholeSeconds(date).toString(Qt::ISODate);
}

bool refusedByDropbox(const ShareError &error)
{
    // Route errors come back as 409 with the error's tag path in "error_summary"; a
    // settings_error is Dropbox declining the link settings for this account.
    const auto *api = error.as<ShareError::Api>();
    const auto *server = api ? api->error.as<APIError::Server>() : nullptr;
    return server && server->status == 409 && server->message.startsWith(QLatin1String("settings_error/"));
}

bool refusedByGraph(const ShareError &error)
{
    // Graph declines link options the plan lacks with a client error about the request.
    const auto *api = error.as<ShareError::Api>();
    const auto *server = api ? api->error.as<APIError::Server>() : nullptr;
    return server && (server->status == 400 || server->status == 403);
}

} // namespace pondry::ServiceRequests
