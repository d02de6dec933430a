#include "storage/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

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

} // namespace pondry
