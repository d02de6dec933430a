#pragma once

#include "model/ShelfItem.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace pondry::IncomingFiles {

// Whether a path handed in from outside (a URL, the command line, another program over D-Bus)
// may go on a shelf: absolute, existing, and a regular file or a folder. Devices, sockets and
// pipes, relative paths and paths that are not there are refused.
bool isAcceptable(const QString &path);

// Items (origin file) for the acceptable paths, in order; the others are dropped.
QList<ShelfItem> items(const QStringList &paths);

} // namespace pondry::IncomingFiles
