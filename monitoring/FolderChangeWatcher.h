#pragma once

#include "monitoring/FolderDiffer.h"
#include "monitoring/InotifyReader.h"
#include "monitoring/WatchedFolder.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace pondry {

// Tells the folder monitor which watched folders need listing, so that a tick lists only what
// changed. One inotify-backed watcher serves every folder (each watcher costs an inotify
// instance, of which a user has few); a folder watched with its subfolders has every subfolder
// watched too, new ones as listings find them. A folder whose watch could not be set, that has
// vanished, or that lies on a network or FUSE mount (where changes made elsewhere raise no
// event) is listed every time. Each watched folder is also watched for its own move or removal
// (on one more inotify instance: the listing watches do not report a folder's own move), so that
// a watched folder renamed or removed is noticed at once. The folder around it is not watched:
// whatever else changes there (a home folder) would wake the program for nothing. That same
// instance names the entries created in or moved into every watched folder as the notice comes,
// so that an arrival can be put on record before any listing has run.
class FolderChangeWatcher : public QObject
{
    Q_OBJECT

public:
    explicit FolderChangeWatcher(QObject *parent = nullptr);
    ~FolderChangeWatcher() override;

    // Drops every watch and watches these folders afresh; each needs a first listing.
    void watch(const QList<WatchedFolder> &folders);

    // Whether the folder must be listed now; clears the change, so that one arriving while the
    // listing runs asks for another.
    bool takeChange(const QUuid &id);
    // Reports the listing that followed takeChange(): new subfolders get watched, a vanished
    // folder is watched again once it is back, and a failed listing is tried again next time.
    void listed(const QUuid &id, const std::optional<FolderListing> &listing);

    // Whether some folder must be listed without waiting for a notice: a change not yet taken,
    // or a folder that raises none (no watch, or a file system without events).
    bool needsListing() const;

    // False for network and FUSE file systems.
    static bool raisesChangeEvents(const QString &path);

signals:
    // Something changed in the folder (or one of its watched subfolders).
    void folderChanged(const QUuid &id);
    // An entry was created in the folder or moved into it: its name as a listing of the record
    // gives it (relative to the watched folder with subfolders). Hidden and unfinished names
    // come too; whether a name is new is the listing's to say.
    void arrived(const QUuid &id, const QString &name);

private:
    struct Folder
    {
        QString path;
        bool includeSubfolders = false;
        bool changed = true;
        bool alwaysList = false; // a watch failed, or the file system raises no events
        bool rootWatched = false;
        QSet<QString> names;     // of the last listing, to find new subfolders
    };

    void addWatches(const QUuid &id, Folder &folder, const QStringList &paths);
    void onDirectoryChanged(const QString &path);
    void watchSelf(const QUuid &id, const QString &path);
    void watchArrivals(const QString &path);
    void forgetNotices(int wd);
    void readNotices();
    void folderLeft(const QUuid &id);

    QFileSystemWatcher m_watcher;
    QHash<QUuid, Folder> m_folders;
    QHash<QString, QList<QUuid>> m_owners; // watched folder path → the records it belongs to
    // The watched folders' own moves and removals, which QFileSystemWatcher does not ask for on
    // folders, and the names of what arrives in every watched folder, which it does not give:
    // watch descriptor → the records watching that folder itself, and the folder's path.
    InotifyReader m_notices;
    QHash<int, QList<QUuid>> m_selves;
    QHash<int, QString> m_noticePaths;
    QHash<QString, int> m_noticeWatches;
};

} // namespace pondry
