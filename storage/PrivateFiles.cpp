#include "storage/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pondry {

namespace {
QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
} // namespace

std::optional<StorageError> PrivateFiles::makeFolder(const QString &path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Walk down from the root so each missing component is made with our mode (mkpath
    // would give the umask's default, usually 0755).
    qsizetype from = 1;
    while (from <= clean.size()) {
        qsizetype slash = clean.indexOf(QLatin1Char('/'), from);
        if (slash < 0)
            slash = clean.size();
        const QString prefix = clean.left(slash);
        from = slash + 1;
        if (prefix.isEmpty())
            continue;
        const QByteArray native = QFile::encodeName(prefix);
        if (::mkdir(native.constData(), 0700) == 0)
            continue;
        const int error = errno;
        struct stat st{};
        if (error == EEXIST && ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        return StorageError{StorageError::Code::createFolder, prefix,
                            errnoText(error == EEXIST ? ENOTDIR : error)};
    }
    return std::nullopt;
}

std::optional<StorageError> PrivateFiles::makePrivateFolder(const QString &path)
{
    if (auto error = makeFolder(path))
        return error;
    const QByteArray native = QFile::encodeName(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    struct stat st{};
    // A link in the folder's place is the user's arrangement; its target is left alone.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & 0777) == 0700)
        return std::nullopt;
    if (::chmod(native.constData(), 0700) != 0)
        return StorageError{StorageError::Code::createFolder, path, errnoText(errno)};
    return std::nullopt;
}

std::optional<StorageError> PrivateFiles::writeAtomically(const QString &path, const QByteArray &bytes)
{
    return writeAtomically(path, [&](QIODevice &file) -> std::optional<StorageError> {
        if (file.write(bytes) != bytes.size())
            return StorageError{StorageError::Code::write, path, file.errorString()};
        return std::nullopt;
    });
}

std::optional<StorageError> PrivateFiles::writeAtomically(const QString &path, const Producer &produce,
                                                          const std::function<std::optional<StorageError>()> &beforeCommit)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return StorageError{StorageError::Code::write, path, file.errorString()};
    // QSaveFile copies the old file's mode onto the new one; ours is always owner-only.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return StorageError{StorageError::Code::write, path, reason};
    }
    if (auto error = produce(file)) {
        file.cancelWriting();
        return error;
    }
    if (beforeCommit) {
        if (auto error = beforeCommit()) {
            file.cancelWriting();
            return error;
        }
    }
    if (!file.commit())
        return StorageError{StorageError::Code::write, path, file.errorString()};
    return std::nullopt;
}

bool PrivateFiles::entryExists(const QString &path)
{
    struct stat st{};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool PrivateFiles::isRegularFile(const QString &path)
{
    struct stat st{};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

PrivateFiles::Contents PrivateFiles::readRegularFile(const QString &path)
{
    Contents contents;
    const QByteArray native = QFile::encodeName(path);
    struct stat st{};
    if (::lstat(native.constData(), &st) != 0) {
        contents.exists = errno != ENOENT && errno != ENOTDIR;
        if (contents.exists)
            contents.error = errnoText(errno);
        return contents;
    }
    contents.exists = true;
    if (!S_ISREG(st.st_mode)) {
        contents.error = S_ISLNK(st.st_mode)   ? QStringLiteral("it is a symbolic link")
                         : S_ISDIR(st.st_mode) ? QStringLiteral("it is a folder")
                                               : QStringLiteral("it is not a regular file");
        return contents;
    }
    // O_NOFOLLOW and O_NONBLOCK: whatever replaced the file since the check above is neither
    // followed nor waited on, and the check below turns it away.
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        contents.error = errnoText(errno);
        return contents;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        contents.error = QStringLiteral("it is not a regular file");
        return contents;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        contents.error = file.errorString();
        return contents;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        contents.error = file.errorString();
        return contents;
    }
    contents.bytes = bytes;
    return contents;
}

QString PrivateFiles::asideName(const QString &path, const QDateTime &at)
{
    const QString stamp = at.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString base = path + QStringLiteral(".unreadable-") + stamp;
    QString target = base;
    for (int n = 2; entryExists(target); ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    return target;
}

std::pair<QString, std::optional<StorageError>> PrivateFiles::moveAside(const QString &path, const QDateTime &at,
                                                                        const QString &preferred)
{
    const QString target = !preferred.isEmpty() && !entryExists(preferred) ? preferred : asideName(path, at);
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0)
        return {QString(), StorageError{StorageError::Code::moveAside, path, errnoText(errno)}};
    return {target, std::nullopt};
}

} // namespace pondry
