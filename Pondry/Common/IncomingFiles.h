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

// Why none of the paths went on a shelf, naming the refused ones (escaped).
QString refusal(const QStringList &paths);

// A file name as the system gives it (bytes). Names that are not UTF-8 cannot be carried: Qt,
// the bus and the stores all hold text, so such a name would turn into a different one.
bool isValidName(const QByteArray &name);
// The name for messages: UTF-8 kept, other bytes as \xNN, control characters escaped.
QString escapedName(const QByteArray &name);
// Why a file with that name can't be taken.
QString invalidNameMessage(const QByteArray &name);

} // namespace pondry::IncomingFiles
