#pragma once

#include "model/Expected.h"
#include "api/ShareError.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace pondry {

// Packs items into one zip archive inside a folder and hands back the archive's path, on
// `context`'s thread. Failures carry the file operation's message as ShareError::other. The
// services use the program's own (defaultCompressor); tests hand in another only to stage what
// the archive tool cannot make quickly.
using Compressor = std::function<void(const QStringList &items, const QString &folder, QObject *context,
                                      std::function<void(const Expected<QString, ShareError> &)> done)>;

namespace Staging {

// The program's archive maker: FileOperations::compress with the system's zip.
Compressor defaultCompressor();

// What an upload sends: one regular file as it lies, anything else packed into an archive in
// a new folder (named by a fresh UUID) under `scratch`. The archive stays after the upload.
void stage(const QStringList &items, const QString &scratch, const Compressor &compress, QObject *context,
           std::function<void(const Expected<QString, ShareError> &)> done);

} // namespace Staging
} // namespace pondry
