/*
 * Remembers a file by path, device and inode, and finds it again after a rename within its folder.
 * A record is taken from a stat of the path, stored as compact JSON and checked again when read
 * back. Resolving tries the recorded path first and scans the parent folder only when nothing is
 * there.
 */
#include "model/FileBookmark.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <dirent.h>
#include <sys/stat.h>

namespace pondry {

namespace {

// Inode numbers use all 64 bits, which a JSON number cannot hold exactly: they are decimal text.
const QString kPath = QStringLiteral("path");
const QString kDevice = QStringLiteral("device");
const QString kInode = QStringLiteral("inode");

std::optional<quint64> parseNumber(const QJsonValue &value)
{
    // A value that is not a JSON string, or is absent, reads as empty text and fails to parse, as
    // does a number beyond 64 bits.
    bool ok = false;
    const quint64 n = value.toString().toULongLong(&ok, 10);
    return ok ? std::optional<quint64>(n) : std::nullopt;
}

} // namespace

std::optional<FileBookmark> FileBookmark::ofPath(const QString &path)
{
    // A relative path would point elsewhere once the working directory changed, so it gets no
    // record.
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return std::nullopt;
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileBookmark{QDir::cleanPath(path), quint64(st.st_dev), quint64(st.st_ino)};
}

std::optional<FileBookmark> FileBookmark::ofUrl(const QUrl &url)
{
    return url.isLocalFile() ? ofPath(url.toLocalFile()) : std::nullopt;
}

QByteArray FileBookmark::toData() const
{
    // As a JSON double, inode 9007199254740993 would come back as 9007199254740992 and match the
    // wrong file.
    const QJsonObject o{{kPath, path},
                        {kDevice, QString::number(device)},
                        {kInode, QString::number(inode)}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<FileBookmark> FileBookmark::fromData(const QByteArray &data)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QString path = o.value(kPath).toString();
    const auto device = parseNumber(o.value(kDevice));
    const auto inode = parseNumber(o.value(kInode));
    // Holds stored data to the same path rule as ofPath; one missing or malformed number rejects
    // the whole record.
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || !device || !inode)
        return std::nullopt;
    return FileBookmark{QDir::cleanPath(path), *device, *inode};
}

std::optional<FileBookmark::Resolved> FileBookmark::resolve() const
{
    if (path.isEmpty())
        return std::nullopt;
    // Identity is not compared here, so a file replaced at the same path under a new inode still
    // resolves. A link whose target is gone counts as missing and leads to the scan.
    if (QFileInfo::exists(path))
        return Resolved{path, false};

    const QString folder = QFileInfo(path).absolutePath();
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return std::nullopt;
    // Kept in a variable so that a match leaves the loop by break and the directory handle is
    // still closed.
    std::optional<Resolved> found;
    // Every entry is stat'ed: readdir's d_ino is not the stat inode on every file system
    // (overlay mounts differ), so it cannot be used to skip entries.
    while (dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        const QString candidate = QDir(folder).filePath(name);
        // Only the file itself counts, not a link that happens to point at it.
        struct stat st{};
        // Inode numbers are unique only within one file system, so the device must match too.
        // Among several hard links to the file, the first one listed wins.
        if (::lstat(QFile::encodeName(candidate).constData(), &st) == 0 && !S_ISLNK(st.st_mode)
            && quint64(st.st_dev) == device && quint64(st.st_ino) == inode) {
            found = Resolved{candidate, true};
            break;
        }
    }
    ::closedir(dir);
    return found;
}

std::optional<FileBookmark::Resolved> FileBookmark::resolve(const QByteArray &data)
{
    const auto bookmark = fromData(data);
    return bookmark ? bookmark->resolve() : std::nullopt;
}

} // namespace pondry
