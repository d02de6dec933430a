#include "Shelves/ShelfFileWatch.h"

#include "monitoring/FileNameText.h"

#include <QDir>
#include <QDirIterator>
#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/inotify.h>

namespace pondry {

namespace {

// Entries that come, go or are written in a folder of the shelf's files. A file written in place
// keeps its folder's listing as it was: only its close after writing tells.
constexpr quint32 folderMask = IN_ATTRIB | IN_MOVE | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_CLOSE_WRITE;
// Anything that changes a tree's size, a file still being written included.
constexpr quint32 treeMask = IN_MODIFY | IN_ATTRIB | IN_MOVE | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;

// The folder and the folders below it, hidden ones included (they count in its size), never
// through a link, at most `most` of them.
QStringList foldersOfTree(const QString &root, int most)
{
    QStringList found{root};
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (found.size() < most && it.hasNext())
        found.append(it.next());
    return found;
}

} // namespace

ShelfFileWatch::ShelfFileWatch(QObject *parent)
    : QObject(parent)
{
    connect(&m_reader, &InotifyReader::noticesReady, this, [this] { read(true); });
}

ShelfFileWatch::~ShelfFileWatch() = default;

void ShelfFileWatch::apply(const QString &path)
{
    const auto it = m_watches.find(path);
    if (it == m_watches.end())
        return;
    const quint32 mask = (it->folder ? folderMask : 0) | (it->trees.isEmpty() ? 0 : treeMask);
    if (mask == 0) {
        if (it->wd >= 0) {
            m_reader.removeWatch(it->wd);
            m_paths.remove(it->wd);
        }
        m_watches.erase(it);
        return;
    }
    if (!m_reader.open())
        return;
    // Without IN_MASK_ADD: a role given up takes its events with it.
    const int wd = m_reader.addWatch(path, mask | IN_ONLYDIR);
    if (wd != it->wd && it->wd >= 0 && m_paths.value(it->wd) == path)
        m_paths.remove(it->wd);
    it->wd = wd;
    if (wd >= 0)
        m_paths.insert(wd, path);
}

void ShelfFileWatch::setFolders(const QStringList &folders)
{
    if (folders == m_folders)
        return;
    const QStringList before = std::exchange(m_folders, folders);
    for (const QString &path : before) {
        if (!folders.contains(path) && m_watches.contains(path)) {
            m_watches[path].folder = false;
            apply(path);
        }
    }
    for (const QString &path : folders) {
        if (!before.contains(path)) {
            m_watches[path].folder = true;
            apply(path);
        }
    }
}

void ShelfFileWatch::dropTree(const QUuid &id)
{
    m_walks.remove(id);
    m_treeFolders.remove(id);
    m_changedTrees.remove(id);
    QStringList paths;
    for (auto it = m_watches.begin(); it != m_watches.end(); ++it) {
        if (it->trees.remove(id))
            paths.append(it.key());
    }
    for (const QString &path : std::as_const(paths))
        apply(path);
}

void ShelfFileWatch::setTrees(const QHash<QUuid, QString> &trees)
{
    if (trees == m_trees)
        return;
    const QHash<QUuid, QString> before = std::exchange(m_trees, trees);
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (trees.value(it.key()) != it.value())
            dropTree(it.key());
    }
    for (auto it = trees.cbegin(); it != trees.cend(); ++it) {
        if (before.value(it.key()) != it.value()) {
            m_walks.insert(it.key(), ++m_walkCount);
            walkTree(it.key(), it.value());
        }
    }
}

// Walks on a worker: a big folder's subfolders take a while to find.
void ShelfFileWatch::walkTree(const QUuid &id, const QString &root)
{
    const quint64 walk = m_walks.value(id);
    ++m_walksRunning;
    auto *watcher = new QFutureWatcher<QStringList>(this);
    connect(watcher, &QFutureWatcher<QStringList>::finished, this, [this, watcher, id, walk] {
        watcher->deleteLater();
        --m_walksRunning;
        if (m_walks.value(id) != walk)
            return;
        int &count = m_treeFolders[id];
        for (const QString &path : watcher->result()) {
            if (count >= mostTreeFolders)
                break;
            Watch &watch = m_watches[path];
            if (watch.trees.contains(id))
                continue;
            watch.trees.insert(id);
            apply(path);
            if (m_watches.value(path).wd >= 0)
                ++count;
        }
    });
    const int most = mostTreeFolders - m_treeFolders.value(id);
    watcher->setFuture(QtConcurrent::run([root, most] { return foldersOfTree(root, std::max(most, 1)); }));
}

void ShelfFileWatch::resume()
{
    if (!m_paused)
        return;
    m_paused = false;
    if (!m_reader.isOpen())
        return;
    read(false);
    m_reader.setListening(true);
}

void ShelfFileWatch::read(bool report)
{
    bool any = false;
    QList<std::pair<QUuid, QString>> newFolders;
    for (const InotifyReader::Notice &notice : m_reader.take()) {
        if (notice.mask & IN_Q_OVERFLOW) {
            // Whatever was lost may have been anywhere.
            any = true;
            for (auto it = m_trees.cbegin(); it != m_trees.cend(); ++it)
                m_changedTrees.insert(it.key());
            continue;
        }
        const QString path = m_paths.value(notice.wd);
        const auto watch = m_watches.constFind(path);
        if (path.isEmpty() || watch == m_watches.cend() || watch->wd != notice.wd)
            continue;
        if (notice.mask & IN_IGNORED) {
            // The folder is gone; a tree it was in has changed.
            for (const QUuid &id : watch->trees) {
                --m_treeFolders[id];
                m_changedTrees.insert(id);
            }
            any = true;
            m_paths.remove(notice.wd);
            m_watches.erase(watch);
            continue;
        }
        any = true;
        const bool folderCame = (notice.mask & IN_ISDIR) && (notice.mask & (IN_CREATE | IN_MOVED_TO))
                                && !notice.name.isEmpty();
        // A folder whose name is not UTF-8 cannot be held as a path to walk.
        const std::optional<QString> name = folderCame ? fileNameText(notice.name) : std::nullopt;
        for (const QUuid &id : watch->trees) {
            m_changedTrees.insert(id);
            if (name)
                newFolders.append({id, path + u'/' + *name});
        }
    }
    for (const auto &[id, folder] : std::as_const(newFolders))
        walkTree(id, folder);
    if (!report) {
        // What came while paused happened before the check that ended the pause.
        m_changedTrees.clear();
        return;
    }
    if (!any || m_paused)
        return;
    m_paused = true;
    m_reader.setListening(false);
    emit changed();
}

} // namespace pondry
