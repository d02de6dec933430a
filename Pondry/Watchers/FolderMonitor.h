#pragma once

#include "Common/FolderMonitorInterface.h"
#include "monitoring/FolderChangeWatcher.h"
#include "monitoring/FolderDiffer.h"
#include "monitoring/WatchedFolder.h"
#include "storage/JSONStore.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace pondry {

class AppModel;
struct ShellServices;

struct FolderMonitorEnvironment
{
    std::function<QDateTime()> now; // the wall clock when null
    // Off in tests that call tick() themselves.
    bool runTimer = true;
};

// Puts new files that arrive in the watched folders onto shelves, as each folder's rules and
// switches say. The folders are kept in "watched.json". inotify says which folders changed; the
// 1 s tick lists only those (and those inotify cannot watch) on a worker thread, and hands the
// rest their previous listing, so names waiting to settle are still released on time.
class FolderMonitor : public QObject, public FolderMonitorInterface
{
    Q_OBJECT

public:
    static constexpr int tickMs = 1000;
    static constexpr double settleSeconds = 3.0;
    static const QString folderNotFound;

    using Environment = FolderMonitorEnvironment;

    FolderMonitor(AppModel &model, ShellServices &services, Environment environment = {},
                  QObject *parent = nullptr);
    ~FolderMonitor() override;

    const QList<WatchedFolder> &folders() const { return m_folders; }
    // Stores the list and restarts the watching.
    void setFolders(QList<WatchedFolder> folders);
    // The problem found for a folder at the last restart.
    const QHash<QUuid, QString> &issues() const { return m_issues; }

    // Appends a record for the folder; false, changing nothing, when a record has this path.
    bool addFolder(const QString &path, bool screenshot);
    // Writes "watched.json" now; called when the program quits.
    void flush();

    // FolderMonitorInterface
    void restart() override;

    // One poll. Listings run on a worker; their outcome arrives with tickFinished().
    void tick();
    bool isWatching() const { return !m_differs.isEmpty() || !m_baselinePending.isEmpty(); }
    bool timerRunning() const { return m_timer.isActive(); }
    // Whether a listing is still running on the worker.
    bool isBusy() const { return m_busy; }

    // Where the folder of a record is now: its file identity followed when the path moved.
    static QString folderPath(const WatchedFolder &folder);

signals:
    void foldersChanged();
    void issuesChanged();
    // inotify reported a change in a watched folder; the next tick lists it.
    void folderChanged(const QUuid &id);
    // A tick's (or a restart's first) listings are done and their files delivered.
    void tickFinished();

private:
    struct Job
    {
        QUuid id;
        QString path;
        bool includeSubfolders = false;
        bool baseline = false; // the first listing, whose names are never reported
    };
    struct Result
    {
        QUuid id;
        bool baseline = false;
        std::optional<FolderListing> listing;
    };

    void listInBackground(QList<Job> jobs, const QDateTime &now);
    void applyListings(const QList<Result> &results, const QDateTime &now, quint64 generation);
    void release(const WatchedFolder &folder, const QString &root, const QStringList &names);
    const WatchedFolder *record(const QUuid &id) const;

    AppModel &m_model;
    ShellServices &m_services;
    Environment m_environment;
    std::unique_ptr<JSONStore<QList<WatchedFolder>>> m_store;
    QList<WatchedFolder> m_folders;
    QHash<QUuid, QString> m_issues;
    QHash<QUuid, FolderDiffer> m_differs;
    QHash<QUuid, std::optional<FolderListing>> m_lastListing;
    QHash<QUuid, QString> m_paths;       // where each watched folder was found at restart
    QSet<QUuid> m_baselinePending;       // no listing could be made yet
    FolderChangeWatcher m_watcher;
    QTimer m_timer;
    quint64 m_generation = 0;            // bumped by each restart; older listings are dropped
    bool m_busy = false;
};

} // namespace pondry
