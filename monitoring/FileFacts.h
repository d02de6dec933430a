#pragma once

#include "model/FileKind.h"

#include <QString>
#include <QUrl>

namespace pondry {

// What a watched folder's rules test about one new file.
struct FileFacts
{
    QString name;      // last path component, extension included
    QString ext;       // extension without the dot, as written; empty when there is none
    qint64 size = 0;   // a file's size, or the total of the regular files below a folder
    FileKind kind = FileKind::other;

    FileFacts() = default;
    FileFacts(QString name, QString ext, qint64 size, FileKind kind);

    // Reads the size and kind from the file system; a path that cannot be read has size 0.
    static FileFacts of(const QUrl &url);
    static FileFacts ofPath(const QString &path);

    // The text after the last "." of a file name; empty for a name without one, a name ending
    // in ".", and a name whose only "." leads it (".profile" has no extension).
    static QString extensionOf(QStringView name);

    friend bool operator==(const FileFacts &, const FileFacts &) = default;
};

} // namespace pondry
