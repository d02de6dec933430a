#pragma once

#include <QString>
#include <QUrl>

namespace pondry::FileSize {

// Logical size in bytes: a file's length, or the sum of every regular file below a folder
// (hidden ones included). A symbolic link named directly is followed; links met inside a folder
// are never followed, so a folder's size stays within that folder. Anything unreadable counts 0.
qint64 bytes(const QUrl &url);
qint64 bytesOfPath(const QString &path);

// The byte count as text in decimal units of the current locale ("1.5 MB").
QString formatted(qint64 byteCount);

} // namespace pondry::FileSize
