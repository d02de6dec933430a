#include "Watchers/FolderMonitor.h"

#include "Common/AppModel.h"
#include "Common/DiagnosticLog.h"
#include "Common/ShelfCoordinatorInterface.h"
#include "Common/ShellServices.h"
#include "model/FileBookmark.h"
#include "monitoring/FileFacts.h"
#include "monitoring/FileNameText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

#include <sys/stat.h>

namespace pondry {

const QString FolderMonitor::folderNotFound = QStringLiteral("Folder not found");
const QString FolderMonitor::pendingFileName = QStringLiteral("watched-pending.json");

namespace {

// Size and modification time, following links; a file that is gone has neither.
FolderMonitor::FileState stateOf(const QString &path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

} // namespace

FolderMonitor::FolderMonitor(AppModel &model, ShellServices &services, Environment environment, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_services(services)
    , m_environment(std::move(environment))
{
    if (!m_environment.now)
        m_environment.now = [] { return QDateTime::currentDateTimeUtc(); };
    m_store = std::make_unique<JSONStore<QList<WatchedFolder>>>(model.folders().file(QStringLiteral("watched.json")),
                                                                QList<WatchedFolder>{}, 0.5);
    m_folders = m_store->value();
    // Written at once: it matters only when the program dies before the shelves are saved.
    m_pendingStore = std::make_unique<JSONStore<QList<PendingFolderNames>>>(model.folders().file(pendingFileName),
                                                                            QList<PendingFolderNames>{}, 0.0);
    for (const PendingFolderNames &pending : m_pendingStore->value())
        m_recovered[pending.folder] += pending.names;
    m_timer.setInterval(tickMs);
    connect(&m_timer, &QTimer::timeout, this, &FolderMonitor::tick);
    connect(&m_watcher, &FolderChangeWatcher::folderChanged, this, &FolderMonitor::folderChanged);
    connect(&m_watcher, &FolderChangeWatcher::folderChanged, this, &FolderMonitor::scheduleTicks);
    connect(&m_watcher, &FolderChangeWatcher::arrived, this, &FolderMonitor::noticeArrival);
}

FolderMonitor::~FolderMonitor()
{
    flush();
}

void FolderMonitor::flush()
{
    if (m_store)
        m_store->flush();
    if (m_pendingStore)
        m_pendingStore->flush();
}

QString FolderMonitor::folderPath(const WatchedFolder &folder)
{
    if (folder.bookmark) {
        if (const auto resolved = FileBookmark::resolve(*folder.bookmark))
            return QDir::cleanPath(resolved->path);
    }
    return QDir::cleanPath(folder.path);
}

void FolderMonitor::setFolders(QList<WatchedFolder> folders)
{
    m_folders = std::move(folders);
    m_store->setValue(m_folders);
    emit foldersChanged();
    restart();
}

bool FolderMonitor::addFolder(const QString &path, bool screenshot)
{
    for (const WatchedFolder &folder : std::as_const(m_folders)) {
        if (folder.path == path)
            return false;
    }
    QList<FolderRule> rules;
    if (screenshot)
        rules.append(FolderRule(QUuid::createUuid(), FolderRule::Criterion::kind, FolderRule::Comparison::equals,
                                QStringLiteral("image")));
    std::optional<QByteArray> bookmark;
    if (const auto identity = FileBookmark::ofPath(path))
        bookmark = identity->toData();
    WatchedFolder record(QUuid::createUuid(), path, bookmark, true, rules, true, false, !screenshot, false, false,
                         screenshot);
    QList<WatchedFolder> folders = m_folders;
    folders.append(record);
    setFolders(std::move(folders));
    return true;
}

void FolderMonitor::recordPending()
{
    QList<PendingFolderNames> pending;
    for (const WatchedFolder &folder : std::as_const(m_folders)) {
        QStringList names = m_recovered.value(folder.id);
        if (const auto differ = m_differs.constFind(folder.id); differ != m_differs.cend())
            names += differ->pending();
        if (const auto unsaved = m_unsaved.constFind(folder.id); unsaved != m_unsaved.cend())
            names += QStringList(unsaved->cbegin(), unsaved->cend());
        if (const auto noticed = m_noticed.constFind(folder.id); noticed != m_noticed.cend())
            names += noticed->keys();
        names.removeDuplicates();
        names.sort();
        if (!names.isEmpty())
            pending.append({folder.id, names});
    }
    if (pending != m_pendingStore->value())
        m_pendingStore->setValue(pending);
}

void FolderMonitor::noticeArrival(const QUuid &id, const QString &name)
{
    // Before the first listing nothing is known to be new; a name the listings know already was
    // replaced, not added, and the listing would not report it either.
    const auto differ = m_differs.constFind(id);
    if (differ == m_differs.cend() || differ->known().contains(name))
        return;
    const QStringList parts = name.split(u'/');
    if (std::any_of(parts.cbegin(), parts.cend(), [](const QString &part) { return part.startsWith(u'.'); })
        || FolderDiffer::skippedExtensions.contains(FileFacts::extensionOf(name)))
        return;
    m_noticed[id].insert(name, ++m_notices);
    // One write for a burst of arrivals.
    if (std::exchange(m_recordQueued, true))
        return;
    QMetaObject::invokeMethod(this, [this] {
        m_recordQueued = false;
        recordPending();
    }, Qt::QueuedConnection);
}

bool FolderMonitor::isOnAShelf(const QString &path) const
{
    // Compared as text: the whole library is searched for each file that arrives.
    const EncodedUrl url(QUrl::fromLocalFile(path));
    const ShelfLibrary &library = m_model.library();
    for (const QList<Shelf> *shelves : {&library.open, &library.recent}) {
        for (const Shelf &shelf : *shelves) {
            for (const ShelfItem &item : shelf.items) {
                if (item.url == url)
                    return true;
            }
        }
    }
    return false;
}

const WatchedFolder *FolderMonitor::record(const QUuid &id) const
{
    for (const WatchedFolder &folder : m_folders) {
        if (folder.id == id)
            return &folder;
    }
    return nullptr;
}

void FolderMonitor::restart()
{
    m_timer.stop();
    ++m_generation;
    m_busy = false;
    m_differs.clear();
    m_lastListing.clear();
    m_paths.clear();
    m_baselinePending.clear();
    m_settleStates.clear();
    m_skipped.clear();
    // As with names waiting to settle, what arrived under the old watching is forgotten.
    m_noticed.clear();
    const bool hadIssues = !m_issues.isEmpty();
    m_issues.clear();

    QList<WatchedFolder> watched;
    QList<Job> jobs;
    for (const WatchedFolder &folder : std::as_const(m_folders)) {
        if (!folder.enabled)
            continue;
        const QString path = folderPath(folder);
        if (!QFileInfo(path).isDir()) {
            m_issues.insert(folder.id, folderNotFound);
            continue;
        }
        m_paths.insert(folder.id, path);
        m_baselinePending.insert(folder.id);
        WatchedFolder resolved = folder;
        resolved.path = path;
        watched.append(resolved);
        jobs.append({folder.id, path, folder.includeSubfolders, true});
    }
    m_watcher.watch(watched);
    // The first listing is the one each folder asked for; a change from here on asks for more.
    for (const WatchedFolder &folder : std::as_const(watched))
        m_watcher.takeChange(folder.id);
    if (hadIssues || !m_issues.isEmpty())
        emit issuesChanged();
    recordPending();
    if (jobs.isEmpty())
        return;
    // What the folders hold now is known from the start and never reported.
    listInBackground(jobs, m_environment.now());
    scheduleTicks();
}

void FolderMonitor::tick()
{
    const QDateTime now = m_environment.now();
    QList<Job> jobs;
    for (const WatchedFolder &folder : std::as_const(m_folders)) {
        if (!folder.enabled || m_busy)
            continue;
        if (m_baselinePending.contains(folder.id)) {
            // Its first listing failed: what it holds is still unknown, not empty.
            jobs.append({folder.id, m_paths.value(folder.id), folder.includeSubfolders, true});
            continue;
        }
        const auto differ = m_differs.find(folder.id);
        if (differ == m_differs.end())
            continue;
        const bool changed = m_watcher.takeChange(folder.id);
        // Names waiting to settle are looked at again, whether or not the folder changed: a
        // file being written raises no notice about the folder.
        const QStringList waiting = folder.delayProcessing ? differ->pending() : QStringList{};
        if (changed || !waiting.isEmpty())
            jobs.append({folder.id, m_paths.value(folder.id), folder.includeSubfolders, false, changed, waiting,
                         m_notices});
    }
    if (jobs.isEmpty()) {
        emit tickFinished();
        scheduleTicks();
        return;
    }
    listInBackground(jobs, now);
}

void FolderMonitor::scheduleTicks()
{
    if (!m_environment.runTimer)
        return;
    bool waiting = false;
    bool settling = false;
    for (auto it = m_differs.cbegin(); it != m_differs.cend(); ++it) {
        if (it->pending().isEmpty())
            continue;
        waiting = true;
        const WatchedFolder *folder = record(it.key());
        settling = settling || (folder && folder->delayProcessing);
    }
    if (!waiting && m_baselinePending.isEmpty() && !m_watcher.needsListing()) {
        m_timer.stop();
        return;
    }
    const int interval = settling ? settleCheckMs : tickMs;
    if (m_timer.interval() != interval)
        m_timer.setInterval(interval);
    if (!m_timer.isActive())
        m_timer.start();
}

void FolderMonitor::listInBackground(QList<Job> jobs, const QDateTime &now)
{
    m_busy = true;
    const quint64 generation = m_generation;
    auto *watcher = new QFutureWatcher<QList<Result>>(this);
    connect(watcher, &QFutureWatcher<QList<Result>>::finished, this, [this, watcher, now, generation] {
        watcher->deleteLater();
        applyListings(watcher->result(), now, generation);
    });
    watcher->setFuture(QtConcurrent::run([jobs = std::move(jobs)] {
        QList<Result> results;
        results.reserve(jobs.size());
        for (const Job &job : jobs) {
            Result result{job.id, job.baseline, job.list, std::nullopt, {}, job.notices};
            if (job.list)
                result.listing = FolderDiffer::listing(job.path, job.includeSubfolders);
            for (const QString &name : job.stat)
                result.states.insert(name, stateOf(job.path + QLatin1Char('/') + name));
            results.append(std::move(result));
        }
        return results;
    }));
}

void FolderMonitor::applyListings(const QList<Result> &results, const QDateTime &now, quint64 generation)
{
    // A restart since the listing began has made its own baseline.
    if (generation != m_generation)
        return;
    m_busy = false;
    QList<QUuid> gone;
    for (const Result &result : results) {
        const WatchedFolder *folder = record(result.id);
        if (!folder)
            continue;
        const double settle = folder->delayProcessing ? settleSeconds : 0.0;
        const QString root = m_paths.value(result.id);
        if (result.listed)
            m_watcher.listed(result.id, result.listing);
        if (result.baseline) {
            // Until a first listing succeeds, nothing in the folder is known to be new.
            if (!result.listing)
                continue;
            m_baselinePending.remove(result.id);
            // What the last run saw arrive and never saved on a shelf is new again, if still there.
            QSet<QString> known = result.listing->names;
            bool recovered = false;
            for (const QString &name : m_recovered.take(result.id)) {
                if (known.contains(name) && !isOnAShelf(root + QLatin1Char('/') + name)) {
                    known.remove(name);
                    recovered = true;
                }
            }
            FolderDiffer &differ = m_differs.insert(result.id, FolderDiffer(known)).value();
            // As with the names, what is there at the start would never be filed.
            m_skipped.insert(result.id, result.listing->skipped);
            m_lastListing.insert(result.id, result.listing);
            if (recovered)
                release(*folder, root, differ.update(result.listing, now, settle));
            continue;
        }
        auto differ = m_differs.find(result.id);
        if (differ == m_differs.end())
            continue;
        if (result.listed && !result.listing)
            gone.append(result.id);
        // A listing that failed says nothing about the folder: keep the last one.
        if (result.listed && result.listing) {
            m_lastListing.insert(result.id, result.listing);
            noteSkipped(*folder, root, *result.listing);
            // The differ has what arrived before the listing began, or it is gone again.
            if (auto noticed = m_noticed.find(result.id); noticed != m_noticed.end()) {
                noticed->removeIf([&](QHash<QString, quint64>::iterator entry) { return entry.value() <= result.notices; });
                if (noticed->isEmpty())
                    m_noticed.erase(noticed);
            }
        }
        noteStates(result.id, *differ, result.states, now);
        const QStringList names = differ->update(m_lastListing.value(result.id), now, settle);
        release(*folder, root, names);
    }
    recordPending();
    followMovedFolders(gone);
    emit tickFinished();
    scheduleTicks();
}

void FolderMonitor::followMovedFolders(const QList<QUuid> &gone)
{
    // A folder renamed or moved within its parent is found again by its identity, and watched
    // (and shown) where it is now.
    QList<WatchedFolder> folders = m_folders;
    bool moved = false;
    for (WatchedFolder &folder : folders) {
        if (!gone.contains(folder.id) || !folder.bookmark)
            continue;
        const auto resolved = FileBookmark::resolve(*folder.bookmark);
        if (!resolved || !resolved->moved)
            continue;
        const QString path = QDir::cleanPath(resolved->path);
        if (path == m_paths.value(folder.id) || !QFileInfo(path).isDir())
            continue;
        folder.path = path;
        if (const auto identity = FileBookmark::ofPath(path))
            folder.bookmark = identity->toData();
        moved = true;
    }
    if (moved)
        setFolders(std::move(folders));
}

void FolderMonitor::noteStates(const QUuid &id, FolderDiffer &differ, const QHash<QString, FileState> &states,
                               const QDateTime &now)
{
    if (states.isEmpty())
        return;
    QHash<QString, FileState> &seen = m_settleStates[id];
    bool changing = false;
    for (auto it = states.cbegin(); it != states.cend(); ++it) {
        // The first look only sets the mark: the name's own arrival started its settle time.
        const auto before = seen.constFind(it.key());
        changing = changing || (before != seen.cend() && *before != it.value());
    }
    seen = states;
    if (changing)
        differ.restartSettling(now);
}

void FolderMonitor::noteSkipped(const WatchedFolder &folder, const QString &root, const FolderListing &listing)
{
    QSet<QByteArray> &before = m_skipped[folder.id];
    for (const QByteArray &name : listing.skipped) {
        if (before.contains(name))
            continue;
        DiagnosticLog::log(QStringLiteral("%1: not picked up, its name is not UTF-8: %2/%3")
                               .arg(folder.displayName(), root, fileNameForLog(name)),
                           QStringLiteral("monitor"));
    }
    before = listing.skipped;
}

void FolderMonitor::release(const WatchedFolder &folder, const QString &root, const QStringList &names)
{
    if (names.isEmpty())
        return;
    if (auto states = m_settleStates.find(folder.id); states != m_settleStates.end()) {
        for (const QString &name : names)
            states->remove(name);
    }
    QList<ShelfItem> items;
    QSet<QString> released;
    for (const QString &name : names) {
        const QString path = root + QLatin1Char('/') + name;
        // Only files, folders and links to them: opening a pipe or a device for its thumbnail
        // would block whoever tried.
        const QFileInfo info(path);
        if (!info.isFile() && !info.isDir())
            continue;
        // New files that fail the rules are dropped for good: the differ already knows them.
        if (!folder.matches(FileFacts::ofPath(path)))
            continue;
        items.append(ShelfItem(QUuid::createUuid(), QUrl::fromLocalFile(path), std::nullopt,
                               QDateTime::currentDateTimeUtc(), ShelfItem::Origin::file));
        released.insert(name);
    }
    if (items.isEmpty())
        return;
    // Kept in the file of pending names until the shelves file has been written with them.
    m_unsaved[folder.id] += released;
    const QUuid id = folder.id;
    QTimer::singleShot(shelfSaveAllowanceMs, this, [this, id, released] {
        auto unsaved = m_unsaved.find(id);
        if (unsaved == m_unsaved.end())
            return;
        *unsaved -= released;
        if (unsaved->isEmpty())
            m_unsaved.erase(unsaved);
        recordPending();
    });
    DiagnosticLog::log(QStringLiteral("%1: %2 new file(s)").arg(folder.displayName()).arg(items.size()),
                       QStringLiteral("monitor"));
    ShelfCoordinatorInterface *coordinator = m_services.coordinator;
    if (!coordinator)
        return;
    if (folder.newShelfPerFile) {
        for (const ShelfItem &item : items)
            coordinator->newShelf({item}, std::nullopt);
    } else {
        coordinator->addIncoming(items, false);
    }
}

} // namespace pondry
