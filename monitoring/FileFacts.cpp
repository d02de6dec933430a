/*
 * Gathers the name, extension, size and kind of a path; the extension is cut from the name alone,
 * without touching the disk.
 */
#include "monitoring/FileFacts.h"

#include "model/FileSize.h"

#include <QDir>
#include <QFileInfo>

namespace pondry {

FileFacts::FileFacts(QString name, QString ext, qint64 size, FileKind kind)
    : name(std::move(name))
    , ext(std::move(ext))
    , size(size)
    , kind(kind)
{}

QString FileFacts::extensionOf(QStringView name)
{
    // For "archive.tar.gz" the last dot is at 11, so the result is "gz". Position 0 is a leading
    // dot and -1 means none.
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot + 1).toString();
}

FileFacts FileFacts::ofPath(const QString &path)
{
    // A trailing "/" must not leave the name empty.
    const QString name = QFileInfo(QDir::cleanPath(path)).fileName();
    return FileFacts(name, extensionOf(name), FileSize::bytesOfPath(path), fileKindOfPath(path));
}

FileFacts FileFacts::of(const QUrl &url)
{
    return ofPath(url.toLocalFile());
}

} // namespace pondry
