#include "ShareFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace pondry {

namespace {

// Creates each missing folder of `path` with mode 0700; folders that exist keep their mode.
bool makePrivatePath(const QString &path, QString *error)
{
    const QString clean = QDir::cleanPath(path);
    if (QFileInfo(clean).isDir())
        return true;
    const QString parent = QFileInfo(clean).path();
    if (parent != clean && !makePrivatePath(parent, error))
        return false;
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    if (QDir().mkdir(clean, owner) || QFileInfo(clean).isDir())
        return true;
    if (error)
        *error = QStringLiteral("cannot create the folder %1").arg(clean);
    return false;
}

} // namespace

ShareFolder::ShareFolder(const QString &path)
    : m_path(path)
{
}

QString ShareFolder::dataRoot()
{
    const QString fromEnv = qEnvironmentVariable("PONDRY_DATA_DIR");
    if (!fromEnv.isEmpty() && QDir::isAbsolutePath(fromEnv))
        return QDir::cleanPath(fromEnv);
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(QStringLiteral("Pondry"));
}

std::optional<ShareFolder> ShareFolder::create(const QString &dataRoot, QString *error)
{
    const QString temporary = QDir(dataRoot).filePath(QStringLiteral("Temporary"));
    if (!makePrivatePath(temporary, error))
        return std::nullopt;
    const QString path = QDir(temporary).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // mkdir fails when the name exists, so the folder is ours alone.
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    if (!QDir().mkdir(path, owner)) {
        if (error)
            *error = QStringLiteral("cannot create the folder %1").arg(path);
        return std::nullopt;
    }
    return ShareFolder(path);
}

QString ShareFolder::nextName(const QString &base, const QString &extension) const
{
    QString name = base + extension;
    for (int n = 2; m_used.contains(name); ++n)
        name = QStringLiteral("%1 %2%3").arg(base).arg(n).arg(extension);
    return name;
}

QString ShareFolder::write(const QString &base, const QString &extension, const QByteArray &bytes, QString *error)
{
    const QString name = nextName(base, extension);
    const QString path = QDir(m_path).filePath(name);
    QSaveFile file(path);
    const auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, why);
        return QString();
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    const auto abandon = [&](const QString &why) {
        file.cancelWriting();
        return fail(why);
    };
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return abandon(file.errorString());
    // A disk that fills part-way takes the first bytes and reports nothing: the rest is written
    // again, and that write fails with the reason (the disk is full).
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            return abandon(file.errorString());
        done += written;
    }
    // The file buffers what it is given: on a full disk the write above succeeds, the bytes
    // fail only on their way out, and commit() would still rename an empty file into place.
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return abandon(file.errorString());
    // Some file systems (NFS, quotas) report the missing room only when the data is synced.
    if (::fsync(file.handle()) != 0 && errno != EINVAL && errno != EROFS)
        return abandon(QString::fromLocal8Bit(std::strerror(errno)));
    if (!file.commit())
        return fail(file.errorString());
    m_used.insert(name);
    return path;
}

} // namespace pondry
