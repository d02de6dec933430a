#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace pondry::HandOffUrl {

// "pondry://shelf/add" with one `file` item per path, in order. Every byte of a value other
// than letters, digits and "-._~" is percent-encoded, so "+", "&", "#", "%", "=" and non-ASCII
// characters reach the router exactly as they were.
QString build(const QStringList &paths);

// One query value, encoded as above (UTF-8 first).
QByteArray encodeValue(const QString &value);

} // namespace pondry::HandOffUrl
