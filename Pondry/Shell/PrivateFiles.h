#pragma once

#include <QByteArray>
#include <QString>

namespace pondry::PrivateFiles {

// Creates the folder and any missing parents, each new one readable by the user alone (0700).
// True when the folder exists afterwards.
bool makeFolder(const QString &path);

// Writes the bytes atomically as a file only the user can read (0600). Empty on success,
// otherwise the reason.
QString writeFile(const QString &path, const QByteArray &bytes);

} // namespace pondry::PrivateFiles
