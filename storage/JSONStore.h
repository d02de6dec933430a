#pragma once

#include "model/Json.h"
#include "storage/PrivateFiles.h"
#include "storage/Scheduler.h"
#include "storage/StorageError.h"

#include <QByteArray>
#include <QIODevice>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <concepts>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace pondry {

// The part of a store that does not depend on the value type: the file, the debounce, the
// store's own serial worker thread and the atomic write. Use JSONStore<T>.
class JSONStoreBase
{
public:
    JSONStoreBase(const JSONStoreBase &) = delete;
    JSONStoreBase &operator=(const JSONStoreBase &) = delete;

    const QString &path() const;
    QUrl url() const;

    // Seconds from the last change to its save, but never more than maximumDelay (or the
    // throttle, when that is longer) after the first change that is not saved yet, so steady
    // changes still reach the disk. 0 or less saves every change before the change returns.
    // A new throttle applies from the next change on.
    double throttle() const;
    void setThrottle(double seconds);
    static constexpr std::chrono::milliseconds maximumDelay{2000};

    // A save that fails leaves the file as it was and keeps the value in memory: the save is
    // tried again with the next change, by flush(), and after a wait that grows while the
    // saves keep failing (from 5 s to 5 min).

    // Writes the current value now, on the calling thread, and reports what failed.
    std::optional<StorageError> save();
    // Cancels the pending save and writes the current value now, even when nothing changed.
    // Waits for a save already running on the worker, so the newest value is what stays on
    // disk. The owner calls this when quitting; what failed goes to the log and the observer.
    void flush();
    // As flush(), but writes nothing when the file already holds the current value: a second
    // flush while quitting costs nothing.
    void flushChanges();

    // Told the outcome of each save the store makes by itself and of flush(): the error, or
    // nothing when the file holds the value. Runs on the thread that saved (the store's worker
    // for the delayed saves) and must not use the store. Failed saves are logged besides, and
    // every outcome goes to SaveFailures, which the program listens to; the last save, when
    // the store goes, is only logged.
    using SaveObserver = std::function<void(const std::optional<StorageError> &error)>;
    void setSaveObserver(SaveObserver observer);

    // What the last load found wrong with the file, when it could not use all of it.
    struct LoadProblem
    {
        QString reason;       // for the log: why the file could not be read
        QString keptAs;       // where the file is kept from the store's first write on
        bool partial = false; // the store kept the part of the content that still decodes
    };
    std::optional<LoadProblem> loadProblem() const;

protected:
    JSONStoreBase(const QString &path, double throttle, std::shared_ptr<Scheduler> scheduler);
    virtual ~JSONStoreBase();

    // The value as it was at one moment, with its generation, and how to write it. The value
    // is copied under m_valueMutex and written outside it, straight from the value into the
    // file in chunks (a tree or one whole buffer first would cost more than the write itself).
    struct Snapshot
    {
        quint64 generation = 0;
        std::function<json::StreamedDocument(QIODevice &)> write;
    };
    virtual Snapshot snapshot() const = 0;

    // Saves after the throttle, or at once on the worker when the throttle is 0 or less.
    void scheduleSave();
    // Called first thing by the typed destructor, while the value still exists: stops the
    // debounce, saves a change that has not reached the disk yet and stops the worker.
    void shutdown();

    // The file, never through a link and only when it is a regular file.
    PrivateFiles::Contents readFile() const;
    static PrivateFiles::Contents readFile(const QString &path);

    // The stored tree laid over the default's: members missing from the file, at any depth
    // of nested objects, come from the default. Anything that is not an object on both sides
    // is taken from the file as it stands.
    static QJsonValue merge(const QJsonValue &defaults, const QJsonValue &stored);

    // Saves and loads exclude each other through this lock.
    std::unique_lock<std::mutex> lockSaves();
    // These need lockSaves() (or the constructor): the file on disk is one we could not read and
    // must keep, why, and whether part of it was kept; or it is fine. And which value
    // generation the file holds.
    void setUnreadable(const QString &reason, bool partial);
    void setReadable();
    void setWrittenGeneration(quint64 generation);

    mutable std::mutex m_valueMutex;
    quint64 m_generation = 0; // guarded by m_valueMutex; bumped by every change

private:
    std::optional<StorageError> writeLocked(bool skipWhenCurrent);
    std::optional<StorageError> moveAsideLocked();
    void report(const std::optional<StorageError> &error);
    void retryIfFailed(const std::optional<StorageError> &error);
    void saveOnWorker();
    void runPending(quint64 token);
    void runOnWorker(const std::function<void()> &work);

    struct Private;
    std::unique_ptr<Private> d;
};

// One value kept in memory and persisted as one JSON file in the data folder.
//
// The file is loaded when the store is made. A file that does not decode is repaired by laying
// it over the encoded default, so a file written before a field existed still loads; a file
// that even the repair cannot read is kept under "<name>.unreadable-<UTC time>" before the
// store first writes over it, and loadProblem() says so. Anything at the path that is not a
// regular file (a link, a pipe, a device) is such a file, and is never read or followed.
// Changes are saved `throttle` seconds after the last one, on the store's own worker thread,
// atomically, owner-only.
template <class T>
class JSONStore final : public JSONStoreBase
{
public:
    // Keeps what can be kept of a file that does not decode: given the file's tree laid over
    // the default's, fills `out` and answers whether that is worth starting from. The file is
    // set aside whole all the same.
    using Salvage = std::function<bool(const QJsonValue &stored, T &out)>;

    JSONStore(const QString &path, T defaultValue, double throttle,
              std::shared_ptr<Scheduler> scheduler = nullptr, Salvage salvage = {})
        : JSONStoreBase(path, throttle, std::move(scheduler))
        , m_default(std::move(defaultValue))
        , m_salvage(std::move(salvage))
        , m_value(load())
    {}

    // What reading the file gave: the value, and why the file could not be used in full.
    struct Loaded
    {
        T value;
        std::optional<QString> problem;
        bool partial = false;
        // The value is what the file holds, read as it stands: no default stood in for a
        // missing or empty file and no repair or salvage was needed.
        bool asStored = false;
    };
    // Reads and decodes the file as the store's constructor does, on any thread, so that a
    // large file can be read while the program does other work.
    static Loaded read(const QString &path, const T &defaultValue, const Salvage &salvage = {})
    {
        // What was decoded from a file that shrank under its map is not what the file holds.
        const PrivateFiles::Contents mapped = PrivateFiles::mapRegularFile(path);
        Loaded loaded = decodeContents(mapped, defaultValue, salvage);
        if (!PrivateFiles::shrankWhileMapped(mapped))
            return loaded;
        return decodeContents(readFile(path), defaultValue, salvage);
    }

    // A store whose file was read already, by read() with the same path, default and salvage.
    JSONStore(const QString &path, T defaultValue, double throttle, std::shared_ptr<Scheduler> scheduler,
              Salvage salvage, Loaded loaded)
        : JSONStoreBase(path, throttle, std::move(scheduler))
        , m_default(std::move(defaultValue))
        , m_salvage(std::move(salvage))
        , m_value(adopt(std::move(loaded)))
    {}

private:
    static Loaded decodeContents(const PrivateFiles::Contents &file, const T &defaultValue, const Salvage &salvage)
    {
        Loaded loaded{defaultValue, std::nullopt, false};
        if (!file.exists)
            return loaded;
        if (!file.bytes) {
            loaded.problem = file.error;
            return loaded;
        }
        // An empty file holds nothing worth keeping aside. Looked at in place: a copy of a large
        // library costs as much as reading it.
        const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
        if (std::all_of(file.bytes->cbegin(), file.bytes->cend(), isSpace))
            return loaded;
        QString error;
        T value{};
        if (json::fromBytes(*file.bytes, value, &error)) {
            loaded.value = std::move(value);
            loaded.asStored = true;
            return loaded;
        }
        const auto stored = json::parseDocument(*file.bytes);
        if (stored) {
            T repaired{};
            if (json::decode(merge(json::encode(defaultValue), *stored), repaired, &error)) {
                loaded.value = std::move(repaired);
                return loaded;
            }
        }
        loaded.problem = error;
        if (salvage) {
            // A few bytes that are not UTF-8 sink the whole document; with them replaced, what
            // lies around them can still be kept.
            const auto readable = stored ? stored : json::parseDocument(QString::fromUtf8(*file.bytes).toUtf8());
            T salvaged{};
            if (readable && salvage(merge(json::encode(defaultValue), *readable), salvaged)) {
                loaded.value = std::move(salvaged);
                loaded.partial = true;
            }
        }
        return loaded;
    }

public:
    ~JSONStore() override { shutdown(); }

    T value() const
    {
        std::lock_guard lock(m_valueMutex);
        return m_value;
    }

    void setValue(T value)
    {
        {
            std::lock_guard lock(m_valueMutex);
            m_value = std::move(value);
            ++m_generation;
        }
        scheduleSave();
    }

    // Changes the value in place under the store's lock; `change` must not use the store.
    template <std::invocable<T &> F>
    void update(F &&change)
    {
        {
            std::lock_guard lock(m_valueMutex);
            std::forward<F>(change)(m_value);
            ++m_generation;
        }
        scheduleSave();
    }

    // Reads the file again; schedules no save.
    void reload()
    {
        auto saves = lockSaves();
        T loaded = load();
        quint64 generation = 0;
        {
            std::lock_guard lock(m_valueMutex);
            m_value = std::move(loaded);
            generation = ++m_generation;
        }
        setWrittenGeneration(generation);
    }

    const T &defaultValue() const { return m_default; }

private:
    Snapshot snapshot() const override
    {
        std::lock_guard lock(m_valueMutex);
        return Snapshot{m_generation,
                        [copy = m_value](QIODevice &device) { return json::writeDocument(copy, device); }};
    }

    T load() { return adopt(read(path(), m_default, m_salvage)); }

    T adopt(Loaded loaded)
    {
        setReadable();
        if (loaded.problem)
            setUnreadable(*loaded.problem, loaded.partial);
        return std::move(loaded.value);
    }

    const T m_default;
    const Salvage m_salvage;
    T m_value; // guarded by m_valueMutex
};

} // namespace pondry
