/*
 * Works out which folders may hold "widget.json" and turns the first usable copy into rows. The
 * folder functions only compute paths; makeOwnFolder creates a folder and loadShelves reads the
 * file. No state is kept between calls, so each one sees the disk as it is then.
 */
#include "RecentProvider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace pondry::RecentProvider {

QString dataFolder()
{
    const QString fromEnv = qEnvironmentVariable("PONDRY_DATA_DIR");
    if (!fromEnv.isEmpty() && QDir::isAbsolutePath(fromEnv))
        return QDir::cleanPath(fromEnv);
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(QStringLiteral("Pondry"));
}

QString ownFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("pondry-widget"));
}

bool makeOwnFolder()
{
    const QString folder = ownFolder();
    if (QFileInfo(folder).isDir())
        return true;
    // The parent is the user's data folder, which every desktop session already has.
    if (!QDir().mkpath(QFileInfo(folder).path()))
        return false;
    // mkdir returns false for a folder that exists, so the second isDir check counts one made
    // meanwhile by another process as success.
    return QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
           || QFileInfo(folder).isDir();
}

QStringList candidateFolders()
{
    return {dataFolder(), ownFolder()};
}

QList<ShelfSnapshot> loadShelves(const QStringList &folders)
{
    for (const QString &folder : folders) {
        QFile file(QDir(folder).filePath(QStringLiteral("widget.json")));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // A valid empty array also counts as decoded and ends the search.
        if (const auto rows = ShelfSnapshot::decodeList(file.readAll()))
            return *rows;
    }
    return {};
}

} // namespace pondry::RecentProvider
