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

// The names seen in one watched folder that may not be on a saved shelf yet.
struct PendingFolderNames
{
    QUuid folder;
    QStringList names;

    friend bool operator==(const PendingFolderNames &, const PendingFolderNames &) = default;

    static auto jsonFields()
    {
        using json::field;
        return std::tuple{field("folder", &PendingFolderNames::folder), field("names", &PendingFolderNames::names)};
    }
};

// Puts new files that arrive in the watched folders onto shelves, as each folder's rules and
// switches say. The folders are kept in "watched.json". inotify says which folders changed; a
// tick runs only after such a notice, while names wait to settle, or for folders inotify cannot
// watch, and lists only what needs it on a worker thread. Names waiting to settle are looked at
// every half second, and wait on while their files still grow. A name is put on record the moment
// inotify reports its arrival, before any listing, so that a program killed soon after a file
// arrived still offers it at the next start.
class FolderMonitor : public QObject, public FolderMonitorInterface
{
    Q_OBJECT

public:
    static constexpr int tickMs = 1000;
    // How often files waiting to settle are looked at.
    static constexpr int settleCheckMs = 500;
    static constexpr double settleSeconds = 3.0;
    // How long a released name stays recorded: the shelves file is written half a second after
    // the shelf changed.
    static constexpr int shelfSaveAllowanceMs = 2000;
    static const QString folderNotFound;
    // Names seen but maybe not yet on a saved shelf, offered again at the next start when the
    // program ended before they were.
    static const QString pendingFileName;

    using Environment = FolderMonitorEnvironment;

    // What says whether a file is still being written.
    struct FileState
    {
        qint64 size = -1;
        qint64 modified = -1; // nanoseconds
        friend bool operator==(const FileState &, const FileState &) = default;
    };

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
    int tickInterval() const { return m_timer.interval(); }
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
        bool list = true;
        QStringList stat;      // names waiting to settle, to be looked at
        quint64 notices = 0;   // arrivals noticed before the listing began
    };
    struct Result
    {
        QUuid id;
        bool baseline = false;
        bool listed = true;
        std::optional<FolderListing> listing;
        QHash<QString, FileState> states;
        quint64 notices = 0;
    };

    void listInBackground(QList<Job> jobs, const QDateTime &now);
    void applyListings(const QList<Result> &results, const QDateTime &now, quint64 generation);
    // Restarts the settle time of a folder whose waiting files changed since they were last looked at.
    void noteStates(const QUuid &id, FolderDiffer &differ, const QHash<QString, FileState> &states,
                    const QDateTime &now);
    void release(const WatchedFolder &folder, const QString &root, const QStringList &names);
    // Logs the entries of a listing left out for their names that were not there before.
    void noteSkipped(const WatchedFolder &folder, const QString &root, const FolderListing &listing);
    const WatchedFolder *record(const QUuid &id) const;
    void followMovedFolders(const QList<QUuid> &gone);
    // Runs the tick while something needs it, at the pace it needs; stops it otherwise.
    void scheduleTicks();
    // Brings the file of pending names up to date.
    void recordPending();
    // Puts a name inotify saw arrive on record, when it may be new.
    void noticeArrival(const QUuid &id, const QString &name);
    bool isOnAShelf(const QString &path) const;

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
    QHash<QUuid, QHash<QString, FileState>> m_settleStates;
    std::unique_ptr<JSONStore<QList<PendingFolderNames>>> m_pendingStore;
    QHash<QUuid, QStringList> m_recovered; // left pending by the last run, offered at the first listing
    QHash<QUuid, QSet<QString>> m_unsaved; // released; maybe not in the shelves file yet
    QHash<QUuid, QSet<QByteArray>> m_skipped; // left out of the last listing for their names
    // Seen arriving and not listed since, each with the count of notices when it came.
    QHash<QUuid, QHash<QString, quint64>> m_noticed;
    quint64 m_notices = 0;
    bool m_recordQueued = false;
    FolderChangeWatcher m_watcher;
    QTimer m_timer;
    quint64 m_generation = 0;            // bumped by each restart; older listings are dropped
    bool m_busy = false;
};

} // namespace pondry
