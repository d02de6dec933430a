#pragma once

#include <QString>
#include <QUrl>

namespace pondry::ShareLink {

// A share link as a log line may show it: scheme and host only. The path and query of a link
// are what open it (a presigned link carries its signature there), so they never reach a log.
inline QString forLog(const QUrl &link)
{
    if (link.host().isEmpty())
        return QStringLiteral("(link)");
    return link.scheme() + QStringLiteral("://") + link.host(QUrl::FullyEncoded) + QStringLiteral("/…");
}

} // namespace pondry::ShareLink
