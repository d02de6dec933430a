/*
 * Turns what inotify reports about the watched folders into two signals and, for each record, the
 * decision whether it must be listed. QFileSystemWatcher tells only that a folder changed; the
 * InotifyReader adds the names of arrivals and a folder's own move or removal. watch() rebuilds
 * all state. After that the caller asks takeChange(), lists the folder and hands the result to
 * listed(), which watches new subfolders and a root that has come back. Records may share a
 * folder, so m_owners maps a path to several of them.
 */
#include "monitoring/FolderChangeWatcher.h"

#include "model/FileKind.h"
#include "monitoring/FileNameText.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/inotify.h>
#include <sys/vfs.h>

namespace pondry {

namespace {

// Folders below `root` that a listing with subfolders walks: not hidden, not inside an
// application bundle, never reached through a link.
QStringList subfoldersOf(const QString &root)
{
    // Walks depth first, taking from the end of `queue`. A skipped folder is neither returned nor
    // queued, so nothing below it is reached, and with links left out the walk cannot run in a
    // circle. `root` itself is not in the result.
    QStringList found;
    QStringList queue{root};
    while (!queue.isEmpty()) {
        const QString folder = queue.takeLast();
        QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        while (it.hasNext()) {
            const QString path = it.next();
            if (it.fileName().startsWith(u'.') || fileKindOfPath(path) == FileKind::application)
                continue;
            found.append(path);
            queue.append(path);
        }
    }
    return found;
}

bool isPlainSubfolder(const QString &path)
{
    const QFileInfo info(path);
    // isDir() follows links, so a link to a folder has to be turned away separately.
    return info.isDir() && !info.isSymLink() && fileKindOfPath(path) != FileKind::application;
}

} // namespace

FolderChangeWatcher::FolderChangeWatcher(QObject *parent)
    : QObject(parent)
{
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this,
            &FolderChangeWatcher::onDirectoryChanged);
    // If this instance cannot be opened, m_watcher still reports changes, but readNotices() never
    // runs and arrived() is never emitted.
    if (m_notices.open())
        connect(&m_notices, &InotifyReader::noticesReady, this, &FolderChangeWatcher::readNotices);
}

FolderChangeWatcher::~FolderChangeWatcher() = default;

void FolderChangeWatcher::watchSelf(const QUuid &id, const QString &path)
{
    // Added to what the folder is already watched for: its arrivals, or a subfolder's of another
    // record.
    const int wd = m_notices.addWatch(path, IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR | IN_MASK_ADD);
    if (wd < 0)
        return;
    m_noticePaths.insert(wd, path);
    m_noticeWatches.insert(path, wd);
    // One descriptor can serve several records that watch the same folder. An id is entered once,
    // however often the watch is renewed.
    QList<QUuid> &ids = m_selves[wd];
    if (!ids.contains(id))
        ids.append(id);
}

void FolderChangeWatcher::watchArrivals(const QString &path)
{
    const int wd = m_notices.addWatch(path, IN_CREATE | IN_MOVED_TO | IN_ONLYDIR | IN_MASK_ADD);
    if (wd < 0)
        return; // its changes still come, only the names do not
    m_noticePaths.insert(wd, path);
    m_noticeWatches.insert(path, wd);
}

void FolderChangeWatcher::forgetNotices(int wd)
{
    m_notices.removeWatch(wd);
    m_selves.remove(wd);
    const QString path = m_noticePaths.take(wd);
    // The path may already belong to a newer descriptor: if descriptor 3 moved away and a new
    // folder at the same path got 7, forgetting 3 must leave the entry for 7.
    if (m_noticeWatches.value(path, -1) == wd)
        m_noticeWatches.remove(path);
}

void FolderChangeWatcher::readNotices()
{
    // Both lists are filled first and acted on after the loop, because a slot may call watch(),
    // which clears the maps the loop reads.
    QList<QUuid> left;
    QList<std::pair<QUuid, QString>> arrivals;
    for (const InotifyReader::Notice &notice : m_notices.take()) {
        if ((notice.mask & (IN_CREATE | IN_MOVED_TO)) && !notice.name.isEmpty()) {
            const QString folder = m_noticePaths.value(notice.wd);
            // A name that is not UTF-8 names nothing as text; the listing tells of it.
            const std::optional<QString> name = fileNameText(notice.name);
            if (!folder.isEmpty() && name) {
                // One notice can concern several records. A file x.pdf in /d/in/a arrives as
                // "x.pdf" for a record on /d/in/a, and as "a/x.pdf" for one on /d/in with
                // subfolders. The slash in the prefix test keeps /d/in from claiming /d/in2.
                for (auto it = m_folders.cbegin(); it != m_folders.cend(); ++it) {
                    if (folder == it->path)
                        arrivals.append({it.key(), *name});
                    else if (it->includeSubfolders && folder.startsWith(it->path + u'/'))
                        arrivals.append({it.key(), folder.mid(it->path.size() + 1) + u'/' + *name});
                }
            }
        }
        if (notice.mask & (IN_MOVE_SELF | IN_DELETE_SELF)) {
            for (const QUuid &id : m_selves.value(notice.wd)) {
                if (!left.contains(id))
                    left.append(id);
            }
        }
        // A folder that moved away is watched afresh where its listing finds it again.
        if (notice.mask & IN_MOVE_SELF) {
            // An inotify watch follows the folder, not its path. Left in place after /d/in became
            // /d/old, it would go on reporting files created in /d/old as arrivals in /d/in.
            forgetNotices(notice.wd);
        } else if (notice.mask & IN_IGNORED) {
            // IN_IGNORED means the kernel has already dropped the watch, so only the maps are
            // cleared. After forgetNotices() it finds nothing left to clear.
            m_selves.remove(notice.wd);
            const QString path = m_noticePaths.take(notice.wd);
            if (m_noticeWatches.value(path, -1) == notice.wd)
                m_noticeWatches.remove(path);
        }
    }
    for (const auto &[id, name] : std::as_const(arrivals))
        emit arrived(id, name);
    for (const QUuid &id : std::as_const(left))
        folderLeft(id);
}

void FolderChangeWatcher::folderLeft(const QUuid &id)
{
    // One moved and moved back, or replaced by another of its name, is still where it was.
    const auto it = m_folders.find(id);
    // A record already marked as unwatched has had its loss reported, so folderChanged() is not
    // emitted for it a second time.
    if (it == m_folders.end() || !it->rootWatched)
        return;
    if (QFileInfo(it->path).isDir()) {
        // Its own watch went with the move: watched again where it is.
        watchSelf(id, it->path);
        watchArrivals(it->path);
        return;
    }
    if (const int wd = m_noticeWatches.value(it->path, -1); wd >= 0)
        forgetNotices(wd);
    m_watcher.removePath(it->path);
    m_owners.remove(it->path);
    // With rootWatched false the record is due at every takeChange() until listed() manages to
    // watch the folder again. Both flags are set before the signal, so a slot that calls
    // takeChange() at once already sees them.
    it->rootWatched = false;
    it->changed = true;
    emit folderChanged(id);
}

bool FolderChangeWatcher::raisesChangeEvents(const QString &path)
{
    struct statfs fs{};
    // A path that cannot be queried, such as a missing folder, counts as raising no events and so
    // gets listed every time.
    if (::statfs(QFile::encodeName(path).constData(), &fs) != 0)
        return false;
    // Where long has 32 bits, f_type is negative for a value like 0xFF534D42; the cast lets it
    // compare equal to the unsigned constant.
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x65735546UL:  // FUSE
    case 0x01021997UL:  // 9P
    case 0x00C36400UL:  // Ceph
    case 0x5346414FUL:  // AFS
        return false;
    default:
        return true;
    }
}

void FolderChangeWatcher::watch(const QList<WatchedFolder> &folders)
{
    // removePaths() prints a warning when given an empty list, hence the test.
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    m_folders.clear();
    m_owners.clear();
    // Not done through forgetNotices(), which would remove entries from the map being iterated.
    for (auto it = m_noticePaths.cbegin(); it != m_noticePaths.cend(); ++it)
        m_notices.removeWatch(it.key());
    m_selves.clear();
    m_noticePaths.clear();
    m_noticeWatches.clear();
    for (const WatchedFolder &record : folders) {
        Folder folder;
        // Paths are compared as strings and extended with "/" from here on, so "/d/in/" has to
        // become "/d/in" first.
        folder.path = QDir::cleanPath(record.path);
        folder.includeSubfolders = record.includeSubfolders;
        folder.alwaysList = !raisesChangeEvents(folder.path);
        QStringList paths{folder.path};
        if (folder.includeSubfolders)
            paths += subfoldersOf(folder.path);
        // addWatches() may set alwaysList, so it must work on the record inside the hash, not on
        // the local copy.
        Folder &stored = m_folders.insert(record.id, folder).value();
        addWatches(record.id, stored, paths);
        // addWatches() enters an id in m_owners only for a path that is really watched, so this
        // lookup tells whether the root's watch was set.
        stored.rootWatched = m_owners.value(stored.path).contains(record.id);
        if (stored.rootWatched)
            watchSelf(record.id, stored.path);
    }
}

void FolderChangeWatcher::addWatches(const QUuid &id, Folder &folder, const QStringList &paths)
{
    QStringList added; // already watched for another record
    QStringList fresh;
    // QFileSystemWatcher does not add a path it already monitors, and handing it over again would
    // look like a failed watch. Such a path only gains another owner.
    for (const QString &path : paths)
        (m_owners.contains(path) ? added : fresh).append(path);
    const QStringList failedList = fresh.isEmpty() ? QStringList{} : m_watcher.addPaths(fresh);
    const QSet<QString> failed(failedList.cbegin(), failedList.cend());
    for (const QString &path : std::as_const(fresh)) {
        if (!failed.contains(path))
            added.append(path);
    }
    // One failed path, even a deep subfolder, makes the whole record due every time. The mark
    // stays until the next watch().
    if (!failed.isEmpty())
        folder.alwaysList = true;
    for (const QString &path : std::as_const(added)) {
        QList<QUuid> &owners = m_owners[path];
        if (!owners.contains(id))
            owners.append(id);
        watchArrivals(path);
    }
}

bool FolderChangeWatcher::takeChange(const QUuid &id)
{
    const auto it = m_folders.find(id);
    if (it == m_folders.end())
        return false;
    // needsListing() tests the same three conditions without clearing anything; the two must stay
    // in agreement.
    const bool list = it->changed || it->alwaysList || !it->rootWatched;
    it->changed = false;
    return list;
}

bool FolderChangeWatcher::needsListing() const
{
    for (const Folder &folder : m_folders) {
        if (folder.changed || folder.alwaysList || !folder.rootWatched)
            return true;
    }
    return false;
}

void FolderChangeWatcher::listed(const QUuid &id, const std::optional<FolderListing> &listing)
{
    const auto it = m_folders.find(id);
    if (it == m_folders.end())
        return;
    Folder &folder = *it;
    if (!listing) {
        folder.changed = true;
        return;
    }
    // The root had no watch until now, so it is tried again after each successful listing. Only a
    // root that got its watch back is watched for its own move.
    if (!folder.rootWatched) {
        addWatches(id, folder, {folder.path});
        folder.rootWatched = m_owners.value(folder.path).contains(id);
        if (folder.rootWatched)
            watchSelf(id, folder.path);
        // Whatever was inside while it was gone gets watched below.
        folder.names.clear();
    }
    if (folder.includeSubfolders) {
        QStringList fresh;
        for (const QString &name : listing->names) {
            // Names from the previous listing are skipped without touching the disk; only new ones
            // are checked for being a folder.
            if (folder.names.contains(name))
                continue;
            const QString path = folder.path + u'/' + name;
            if (!m_owners.contains(path) && isPlainSubfolder(path))
                fresh.append(path);
        }
        if (!fresh.isEmpty())
            addWatches(id, folder, fresh);
    }
    folder.names = listing->names;
}

void FolderChangeWatcher::onDirectoryChanged(const QString &path)
{
    if (!m_owners.contains(path))
        return;
    // Copied, because the entry may be removed below while its owners still have to be told.
    const QList<QUuid> owners = m_owners.value(path);
    // A folder that was removed or replaced has lost its watch.
    const bool lost = !QFileInfo(path).isDir() || !m_watcher.directories().contains(path);
    if (lost) {
        m_watcher.removePath(path);
        m_owners.remove(path);
        if (const int wd = m_noticeWatches.value(path, -1); wd >= 0)
            forgetNotices(wd);
    }
    for (const QUuid &id : owners) {
        // Looked up anew for each id, since a slot on folderChanged() may have called watch() in
        // the meantime.
        const auto it = m_folders.find(id);
        if (it == m_folders.end())
            continue;
        it->changed = true;
        // A lost root waits for listed() to watch it again. For a lost subfolder /d/in/a of a
        // record on /d/in, "a" is taken out of the known names, so the next listing that has it
        // treats it as new.
        if (lost && path == it->path)
            it->rootWatched = false;
        else if (lost) // so that the listing that finds it back watches it again
            it->names.remove(path.mid(it->path.size() + 1));
        emit folderChanged(id);
    }
}

} // namespace pondry
