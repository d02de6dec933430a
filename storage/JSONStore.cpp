#include "storage/JSONStore.h"

#include "storage/PrivateFiles.h"
#include "storage/SaveFailures.h"
#include "storage/TimerScheduler.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <shared_mutex>

namespace pondry {

struct JSONStoreBase::Private
{
    QString path;
    std::atomic<double> throttle{0};
    std::shared_ptr<Scheduler> scheduler;

    QThread worker;
    QObject *workerContext = nullptr;
    bool threaded = false;

    // Serialises scheduling; the pending task is the one whose token is current.
    std::mutex scheduleMutex;
    std::optional<Scheduler::TaskId> pending;
    quint64 pendingToken = 0;
    // When the first change that the pending save will write was made.
    QDateTime firstUnsavedAt;
    bool closed = false;
    // Held shared by a running debounced task, exclusively by shutdown, so a task that has
    // started never meets a half-destroyed store.
    std::shared_mutex lifeMutex;

    // Every write, and every load, happens under this lock, so two saves never interleave and
    // the one that runs last writes the newest value.
    std::mutex saveMutex;
    quint64 writtenGeneration = 0;
    bool unreadable = false;
    std::optional<LoadProblem> loadProblem;
    // The name the load announced for the unreadable file, until the file is moved there.
    QString reservedAside;

    std::mutex observerMutex;
    SaveObserver observer;

    // The wait before the next try of a save that failed (guarded by scheduleMutex); zero
    // while saves succeed, so no timer runs then.
    std::chrono::milliseconds retryDelay{0};
};

namespace {
// A full disk or a data folder that cannot be written rarely mends within seconds; the change
// stays in memory and is tried again ever more rarely, and at once with the next change.
constexpr std::chrono::milliseconds firstRetry{5000};
constexpr std::chrono::milliseconds longestRetry{300000};

bool mayMendItself(const StorageError &error)
{
    return error.code != StorageError::Code::encode;
}
} // namespace

JSONStoreBase::JSONStoreBase(const QString &path, double throttle, std::shared_ptr<Scheduler> scheduler)
    : d(std::make_unique<Private>())
{
    d->path = path;
    d->throttle = throttle;
    d->worker.setObjectName(QStringLiteral("pondry.jsonstore"));
    d->workerContext = new QObject;
    d->workerContext->moveToThread(&d->worker);
    QObject::connect(&d->worker, &QThread::finished, d->workerContext, &QObject::deleteLater);
    d->scheduler = scheduler ? std::move(scheduler)
                             : std::make_shared<TimerScheduler>(d->workerContext);
    // A worker's event loop needs the application object. Without one (a small tool, a
    // benchmark that forgot it) saves run on the calling thread instead of silently never.
    d->threaded = QCoreApplication::instance() != nullptr;
    if (d->threaded)
        d->worker.start();
    else
        qWarning("JSONStore: no QCoreApplication; %s is saved only by flush(), save() or a "
                 "throttle of 0, on the calling thread",
                 qUtf8Printable(path));
}

JSONStoreBase::~JSONStoreBase()
{
    // The typed destructor has already saved; only the worker may still need stopping, and
    // the value is gone, so nothing here may encode.
    {
        std::unique_lock life(d->lifeMutex);
        std::lock_guard lock(d->scheduleMutex);
        d->closed = true;
        if (d->pending) {
            d->scheduler->cancel(*d->pending);
            d->pending.reset();
        }
    }
    d->worker.quit();
    d->worker.wait();
    if (!d->threaded)
        delete d->workerContext; // never got a thread whose end would delete it
}

void JSONStoreBase::shutdown()
{
    bool wasOpen = false;
    {
        std::unique_lock life(d->lifeMutex);
        std::lock_guard lock(d->scheduleMutex);
        wasOpen = !d->closed;
        d->closed = true;
        if (d->pending) {
            d->scheduler->cancel(*d->pending);
            d->pending.reset();
        }
    }
    if (!wasOpen)
        return;
    // A change the debounce had not written yet would be lost with the store; owners flush
    // when quitting, this is the net for those that forget.
    {
        std::lock_guard saves(d->saveMutex);
        quint64 generation = 0;
        {
            std::lock_guard lock(m_valueMutex);
            generation = m_generation;
        }
        if (generation != d->writtenGeneration) {
            // The owner is going too: the log is all that is left to tell.
            if (const auto error = writeLocked(false))
                qWarning("Pondry could not save %s: %s", qUtf8Printable(d->path), qUtf8Printable(error->toString()));
        }
    }
    d->worker.quit();
    d->worker.wait();
}

const QString &JSONStoreBase::path() const
{
    return d->path;
}

QUrl JSONStoreBase::url() const
{
    return QUrl::fromLocalFile(d->path);
}

double JSONStoreBase::throttle() const
{
    return d->throttle.load();
}

void JSONStoreBase::setThrottle(double seconds)
{
    d->throttle = seconds;
}

std::optional<StorageError> JSONStoreBase::save()
{
    std::lock_guard saves(d->saveMutex);
    return writeLocked(false);
}

void JSONStoreBase::flush()
{
    {
        std::lock_guard lock(d->scheduleMutex);
        if (d->pending) {
            d->scheduler->cancel(*d->pending);
            d->pending.reset();
        }
    }
    std::optional<StorageError> error;
    {
        // Waits here while the worker is in the middle of a save; ours then runs after it.
        std::lock_guard saves(d->saveMutex);
        error = writeLocked(false);
    }
    report(error);
    retryIfFailed(error);
}

void JSONStoreBase::flushChanges()
{
    {
        std::lock_guard lock(d->scheduleMutex);
        if (d->pending) {
            d->scheduler->cancel(*d->pending);
            d->pending.reset();
        }
    }
    std::optional<StorageError> error;
    {
        std::lock_guard saves(d->saveMutex);
        {
            std::lock_guard lock(m_valueMutex);
            if (m_generation == d->writtenGeneration)
                return;
        }
        error = writeLocked(false);
    }
    report(error);
    retryIfFailed(error);
}

void JSONStoreBase::setSaveObserver(SaveObserver observer)
{
    std::lock_guard lock(d->observerMutex);
    d->observer = std::move(observer);
}

void JSONStoreBase::report(const std::optional<StorageError> &error)
{
    if (error)
        qWarning("Pondry could not save %s: %s", qUtf8Printable(d->path), qUtf8Printable(error->toString()));
    SaveObserver observer;
    {
        std::lock_guard lock(d->observerMutex);
        observer = d->observer;
    }
    if (observer)
        observer(error);
    SaveFailures::instance().report(d->path, error);
}

std::optional<JSONStoreBase::LoadProblem> JSONStoreBase::loadProblem() const
{
    std::lock_guard saves(d->saveMutex);
    return d->loadProblem;
}

void JSONStoreBase::scheduleSave()
{
    const double seconds = d->throttle.load();
    std::unique_lock lock(d->scheduleMutex);
    if (d->closed)
        return;
    if (seconds <= 0) {
        if (d->pending) {
            d->scheduler->cancel(*d->pending);
            d->pending.reset();
        }
        lock.unlock();
        runOnWorker([this] { saveOnWorker(); });
        return;
    }
    const auto throttle = std::chrono::milliseconds(std::llround(seconds * 1000.0));
    auto delay = throttle;
    const QDateTime now = d->scheduler->now();
    if (d->pending) {
        d->scheduler->cancel(*d->pending);
        d->pending.reset();
        // The delay restarts with every change, but the first unsaved one waits no longer
        // than the maximum, however steadily changes follow it.
        const qint64 waited = d->firstUnsavedAt.msecsTo(now);
        if (waited < 0) {
            d->firstUnsavedAt = now; // the clock was set back
        } else {
            const auto longest = std::max(maximumDelay, throttle);
            delay = std::clamp(longest - std::chrono::milliseconds(waited), std::chrono::milliseconds(0), throttle);
        }
    } else {
        d->firstUnsavedAt = now;
    }
    const quint64 token = ++d->pendingToken;
    d->pending = d->scheduler->schedule(delay, [this, token] { runPending(token); });
}

void JSONStoreBase::saveOnWorker()
{
    std::optional<StorageError> error;
    {
        std::lock_guard saves(d->saveMutex);
        error = writeLocked(true);
    }
    report(error);
    retryIfFailed(error);
}

void JSONStoreBase::retryIfFailed(const std::optional<StorageError> &error)
{
    std::lock_guard lock(d->scheduleMutex);
    if (!error) {
        d->retryDelay = std::chrono::milliseconds(0);
        return;
    }
    // A change made since brings its own save; a closed store has nobody left to retry for.
    if (d->closed || d->pending || !mayMendItself(*error))
        return;
    d->retryDelay = d->retryDelay.count() == 0 ? firstRetry : std::min(d->retryDelay * 2, longestRetry);
    const quint64 token = ++d->pendingToken;
    d->pending = d->scheduler->schedule(d->retryDelay, [this, token] { runPending(token); });
}

void JSONStoreBase::runPending(quint64 token)
{
    std::shared_lock life(d->lifeMutex);
    {
        std::lock_guard lock(d->scheduleMutex);
        if (d->closed || token != d->pendingToken || !d->pending)
            return;
        d->pending.reset();
    }
    runOnWorker([this] { saveOnWorker(); });
}

void JSONStoreBase::runOnWorker(const std::function<void()> &work)
{
    if (!d->threaded || QThread::currentThread() == &d->worker)
        work();
    else
        QMetaObject::invokeMethod(d->workerContext, work, Qt::BlockingQueuedConnection);
}

std::optional<StorageError> JSONStoreBase::writeLocked(bool skipWhenCurrent)
{
    const Snapshot snapshot = this->snapshot();
    // The debounced save finds nothing to do when a flush already wrote this value.
    if (skipWhenCurrent && snapshot.generation == d->writtenGeneration)
        return std::nullopt;

    if (auto error = PrivateFiles::makeFolder(QFileInfo(d->path).absolutePath()))
        return error;
    auto produce = [&](QIODevice &file) -> std::optional<StorageError> {
        const json::StreamedDocument document = snapshot.write(file);
        // JSON has no NaN or infinity, and the loader takes back no empty date; written as
        // null or "" they would make the whole file unreadable on the next start.
        if (!document.allFinite)
            return StorageError{StorageError::Code::encode, d->path,
                                QStringLiteral("the value holds a number that is not finite")};
        if (!document.allDatesValid)
            return StorageError{StorageError::Code::encode, d->path,
                                QStringLiteral("the value holds a date that is not valid")};
        if (!document.written)
            return StorageError{StorageError::Code::write, d->path, file.errorString()};
        return std::nullopt;
    };
    // An unreadable file is moved aside only once its replacement is complete, so a value
    // that cannot be written leaves it where it was. Anything in the file's place that is not
    // a regular file has to go first: a folder cannot be saved over, and the atomic write would
    // follow a link to its target, even a dangling one out of the data folder.
    if (PrivateFiles::entryExists(d->path) && !PrivateFiles::isRegularFile(d->path)) {
        d->unreadable = true;
        if (auto error = moveAsideLocked())
            return error;
    }
    auto moveAside = [&]() -> std::optional<StorageError> {
        return d->unreadable ? moveAsideLocked() : std::nullopt;
    };
    if (auto error = PrivateFiles::writeAtomically(d->path, produce, moveAside))
        return error;
    d->writtenGeneration = snapshot.generation;
    return std::nullopt;
}

std::optional<StorageError> JSONStoreBase::moveAsideLocked()
{
    if (!PrivateFiles::entryExists(d->path)) {
        d->unreadable = false;
        return std::nullopt;
    }
    // Under the name the load announced, unless something took it since.
    const auto [keptAs, error] = PrivateFiles::moveAside(d->path, d->scheduler->now(), d->reservedAside);
    if (error)
        return error;
    if (d->loadProblem && !d->reservedAside.isEmpty())
        d->loadProblem->keptAs = keptAs;
    d->reservedAside.clear();
    d->unreadable = false;
    return std::nullopt;
}

PrivateFiles::Contents JSONStoreBase::readFile() const
{
    return readFile(d->path);
}

PrivateFiles::Contents JSONStoreBase::readFile(const QString &path)
{
    return PrivateFiles::readRegularFile(path);
}

QJsonValue JSONStoreBase::merge(const QJsonValue &defaults, const QJsonValue &stored)
{
    if (!defaults.isObject() || !stored.isObject())
        return stored;
    QJsonObject result = defaults.toObject();
    const QJsonObject storedObject = stored.toObject();
    for (auto it = storedObject.constBegin(); it != storedObject.constEnd(); ++it) {
        const auto existing = result.constFind(it.key());
        if (existing != result.constEnd())
            result.insert(it.key(), merge(existing.value(), it.value()));
        else
            result.insert(it.key(), it.value());
    }
    return result;
}

std::unique_lock<std::mutex> JSONStoreBase::lockSaves()
{
    return std::unique_lock(d->saveMutex);
}

void JSONStoreBase::setUnreadable(const QString &reason, bool partial)
{
    d->unreadable = true;
    d->reservedAside = PrivateFiles::asideName(d->path, d->scheduler->now());
    d->loadProblem = LoadProblem{reason, d->reservedAside, partial};
}

void JSONStoreBase::setReadable()
{
    d->unreadable = false;
    d->loadProblem.reset();
    d->reservedAside.clear();
}

void JSONStoreBase::setWrittenGeneration(quint64 generation)
{
    d->writtenGeneration = generation;
}

} // namespace pondry
