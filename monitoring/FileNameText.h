#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace pondry {

// A name as the file system hands it over (a directory entry, an inotify notice), as the text
// that names that very entry again. A leading U+FEFF is a character of the name like any other,
// not a byte-order mark to drop. Nothing for bytes that are not UTF-8: any text would name
// another file, or none.
std::optional<QString> fileNameText(const QByteArray &bytes);

// How such a name reads in a log line: its bytes that are not UTF-8 shown as U+FFFD.
QString fileNameForLog(const QByteArray &bytes);

} // namespace pondry
