#include "Shelves/ShelfFileWatch.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFutureWatcher>
#include <QPointer>
#include <QSocketNotifier>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/inotify.h>
#include <unistd.h>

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
}

ShelfFileWatch::~ShelfFileWatch()
{
    if (m_fd >= 0) {
        delete m_notifier;
        ::close(m_fd);
    }
}

bool ShelfFileWatch::open()
{
    if (m_fd >= 0)
        return true;
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return false;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    m_notifier->setEnabled(!m_paused);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { read(true); });
    return true;
}

void ShelfFileWatch::apply(const QString &path)
{
    const auto it = m_watches.find(path);
    if (it == m_watches.end())
        return;
    const quint32 mask = (it->folder ? folderMask : 0) | (it->trees.isEmpty() ? 0 : treeMask);
    if (mask == 0) {
        if (it->wd >= 0) {
            ::inotify_rm_watch(m_fd, it->wd);
            m_paths.remove(it->wd);
        }
        m_watches.erase(it);
        return;
    }
    if (!open())
        return;
    // Without IN_MASK_ADD: a role given up takes its events with it.
    const int wd = ::inotify_add_watch(m_fd, QFile::encodeName(path).constData(), mask | IN_ONLYDIR);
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
    if (m_fd < 0)
        return;
    read(false);
    m_notifier->setEnabled(true);
}

void ShelfFileWatch::read(bool report)
{
    alignas(inotify_event) char buffer[4096];
    bool any = false;
    QList<std::pair<QUuid, QString>> newFolders;
    for (;;) {
        const ssize_t size = ::read(m_fd, buffer, sizeof buffer);
        if (size <= 0)
            break;
        for (ssize_t at = 0; at < size;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                // Whatever was lost may have been anywhere.
                any = true;
                for (auto it = m_trees.cbegin(); it != m_trees.cend(); ++it)
                    m_changedTrees.insert(it.key());
                continue;
            }
            const QString path = m_paths.value(event->wd);
            const auto watch = m_watches.constFind(path);
            if (path.isEmpty() || watch == m_watches.cend() || watch->wd != event->wd)
                continue;
            if (event->mask & IN_IGNORED) {
                // The folder is gone; a tree it was in has changed.
                for (const QUuid &id : watch->trees) {
                    --m_treeFolders[id];
                    m_changedTrees.insert(id);
                }
                any = true;
                m_paths.remove(event->wd);
                m_watches.erase(watch);
                continue;
            }
            any = true;
            for (const QUuid &id : watch->trees) {
                m_changedTrees.insert(id);
                if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len > 0)
                    newFolders.append({id, path + u'/' + QFile::decodeName(event->name)});
            }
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
    m_notifier->setEnabled(false);
    emit changed();
}

} // namespace pondry
