#pragma once

#include <QUrl>

namespace pondry::WebLink {

// Whether a link from a server reply or the share history may go to the browser: only web
// addresses do, since anything else could start another program.
inline bool isWebLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

} // namespace pondry::WebLink
