/*
 * Supplies the starting S3 settings and the check that upload makes before it begins.
 */
#include "PondryServices/S3Config.h"

#include <QUrl>

namespace pondry {

S3Config S3Config::defaults()
{
    S3Config c;
    c.provider = Provider::aws;
    c.endpoint = QStringLiteral("https://s3.us-east-1.amazonaws.com");
    c.region = QStringLiteral("us-east-1");
    c.prefix = QStringLiteral("pondry");
    return c;
}

bool S3Config::isComplete() const
{
    // Strict parsing turns down an endpoint with a space in it.
    return !endpoint.isEmpty() && !bucket.isEmpty() && !accessKey.isEmpty() && !secretKey.isEmpty()
           && QUrl(endpoint, QUrl::StrictMode).isValid();
}

} // namespace pondry
