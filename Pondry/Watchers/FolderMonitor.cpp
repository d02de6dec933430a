#include "Watchers/FolderMonitor.h"

#include "Common/AppModel.h"
#include "Common/DiagnosticLog.h"
#include "Common/ShelfCoordinatorInterface.h"
#include "Common/ShellServices.h"
#include "model/FileBookmark.h"
#include "monitoring/FileFacts.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace pondry {

const QString FolderMonitor::folderNotFound = QStringLiteral("Folder not found");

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
    m_timer.setInterval(tickMs);
    connect(&m_timer, &QTimer::timeout, this, &FolderMonitor::tick);
    connect(&m_watcher, &FolderChangeWatcher::folderChanged, this, &FolderMonitor::folderChanged);
}

FolderMonitor::~FolderMonitor()
{
    flush();
}

void FolderMonitor::flush()
{
    if (m_store)
        m_store->flush();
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
    if (hadIssues || !m_issues.isEmpty())
        emit issuesChanged();
    if (jobs.isEmpty())
        return;
    // What the folders hold now is known from the start and never reported.
    listInBackground(jobs, m_environment.now());
    if (m_environment.runTimer)
        m_timer.start();
}

void FolderMonitor::tick()
{
    const QDateTime now = m_environment.now();
    QList<Job> jobs;
    for (const WatchedFolder &folder : std::as_const(m_folders)) {
        if (!folder.enabled)
            continue;
        if (m_baselinePending.contains(folder.id)) {
            // Its first listing failed: what it holds is still unknown, not empty.
            if (!m_busy)
                jobs.append({folder.id, m_paths.value(folder.id), folder.includeSubfolders, true});
            continue;
        }
        const auto differ = m_differs.find(folder.id);
        if (differ == m_differs.end())
            continue;
        if (!m_busy && m_watcher.takeChange(folder.id)) {
            jobs.append({folder.id, m_paths.value(folder.id), folder.includeSubfolders, false});
            continue;
        }
        // Unchanged: only names waiting to settle can come due, from the listing already held.
        if (differ->pending().isEmpty())
            continue;
        const QStringList names =
            differ->update(m_lastListing.value(folder.id), now, folder.delayProcessing ? settleSeconds : 0.0);
        release(folder, m_paths.value(folder.id), names);
    }
    if (jobs.isEmpty()) {
        emit tickFinished();
        return;
    }
    listInBackground(jobs, now);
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
        for (const Job &job : jobs)
            results.append({job.id, job.baseline, FolderDiffer::listing(job.path, job.includeSubfolders)});
        return results;
    }));
}

void FolderMonitor::applyListings(const QList<Result> &results, const QDateTime &now, quint64 generation)
{
    // A restart since the listing began has made its own baseline.
    if (generation != m_generation)
        return;
    m_busy = false;
    for (const Result &result : results) {
        const WatchedFolder *folder = record(result.id);
        if (!folder)
            continue;
        m_watcher.listed(result.id, result.listing);
        if (result.baseline) {
            // Until a first listing succeeds, nothing in the folder is known to be new.
            if (result.listing) {
                m_baselinePending.remove(result.id);
                m_differs.insert(result.id, FolderDiffer(result.listing->names));
                m_lastListing.insert(result.id, result.listing);
            }
            continue;
        }
        auto differ = m_differs.find(result.id);
        if (differ == m_differs.end())
            continue;
        // A listing that failed says nothing about the folder: keep the last one.
        if (result.listing)
            m_lastListing.insert(result.id, result.listing);
        const QStringList names =
            differ->update(result.listing, now, folder->delayProcessing ? settleSeconds : 0.0);
        release(*folder, m_paths.value(result.id), names);
    }
    emit tickFinished();
}

void FolderMonitor::release(const WatchedFolder &folder, const QString &root, const QStringList &names)
{
    if (names.isEmpty())
        return;
    QList<ShelfItem> items;
    for (const QString &name : names) {
        const QString path = root + QLatin1Char('/') + name;
        // New files that fail the rules are dropped for good: the differ already knows them.
        if (!folder.matches(FileFacts::ofPath(path)))
            continue;
        items.append(ShelfItem(QUuid::createUuid(), QUrl::fromLocalFile(path), std::nullopt,
                               QDateTime::currentDateTimeUtc(), ShelfItem::Origin::file));
    }
    if (items.isEmpty())
        return;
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
