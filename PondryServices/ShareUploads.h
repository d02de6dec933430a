#pragma once

#include "model/ShareOptions.h"

#include <QString>

namespace pondry::ShareUploads {

// The MIME type for a file's extension, "application/octet-stream" when there is none.
QString mimeType(const QString &path);

// The destination folder without surrounding blanks and tabs; "Pondry" when that leaves nothing.
QString folderName(const ShareOptions &options);

// Every UTF-16 unit from 0x7F up written as \uXXXX (lower-case hex), so JSON text fits an
// HTTP header.
QString asciiEscaped(const QString &text);

} // namespace pondry::ShareUploads
