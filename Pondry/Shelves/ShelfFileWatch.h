#pragma once

#include "monitoring/InotifyReader.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <utility>

namespace pondry {

// The inotify watches of one open shelf, on one inotify instance made when there is first
// something to watch: the folders its files lie in (while nobody attends the shelf), which
// report entries that come, go or are written, and the trees of its folder items, which report
// any change inside, so that a folder's size is measured again only when something in it
// changed. After a report the watch stays quiet until resume(): a file being written raises a
// notice for every write, and one check covers them all.
class ShelfFileWatch : public QObject
{
    Q_OBJECT

public:
    // A tree of more folders than this is watched in its first ones only.
    static constexpr int mostTreeFolders = 4096;

    explicit ShelfFileWatch(QObject *parent = nullptr);
    ~ShelfFileWatch() override;

    void setFolders(const QStringList &folders);
    const QStringList &folders() const { return m_folders; }
    // Folder items by id. Their subfolders are found on a worker thread and watched once known.
    void setTrees(const QHash<QUuid, QString> &trees);
    const QHash<QUuid, QString> &trees() const { return m_trees; }
    // Whether every subfolder of every tree is watched by now.
    bool treesWatched() const { return m_walksRunning == 0; }

    // The folder items inside which something changed since the last call.
    QSet<QUuid> takeChangedTrees() { return std::exchange(m_changedTrees, {}); }
    // Listens again, dropping the notices of changes that came meanwhile: the check that
    // follows a report sees them.
    void resume();

signals:
    // Something changed in a watched folder or tree; nothing more is reported until resume().
    void changed();

private:
    struct Watch
    {
        int wd = -1;
        bool folder = false;   // a folder of the shelf's files
        QSet<QUuid> trees;     // the folder items it lies in
    };

    // Sets the watch of the path to what its roles ask for, or drops it when it has none.
    void apply(const QString &path);
    void dropTree(const QUuid &id);
    void walkTree(const QUuid &id, const QString &root);
    // Reads what inotify has; reports it unless it only drains what came during a pause.
    void read(bool report);

    InotifyReader m_reader;
    QHash<QString, Watch> m_watches;
    QHash<int, QString> m_paths;     // watch descriptor → path
    QStringList m_folders;
    QHash<QUuid, QString> m_trees;
    QHash<QUuid, int> m_treeFolders; // how many folders of each tree are watched
    QHash<QUuid, quint64> m_walks;   // the walk of each tree that counts; older ones are dropped
    QSet<QUuid> m_changedTrees;
    quint64 m_walkCount = 0;
    int m_walksRunning = 0;
    bool m_paused = false;
};

} // namespace pondry
