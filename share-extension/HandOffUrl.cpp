#include "HandOffUrl.h"

#include <QUrl>

namespace pondry::HandOffUrl {

QByteArray encodeValue(const QString &value)
{
    // Nothing excluded, nothing extra included: only the unreserved characters stay as they are.
    return QUrl::toPercentEncoding(value);
}

QString build(const QStringList &paths)
{
    QByteArray url("pondry://shelf/add");
    for (qsizetype i = 0; i < paths.size(); ++i) {
        url += i == 0 ? "?file=" : "&file=";
        url += encodeValue(paths[i]);
    }
    return QString::fromLatin1(url);
}

} // namespace pondry::HandOffUrl
