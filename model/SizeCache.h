#pragma once

#include "model/EncodedUrl.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace pondry {

// Byte sizes of files and folders for views that ask on every redraw. A size is answered at
// once while the path's modification time and byte size are those it was measured at; otherwise the path
// is measured on a background pool and the first caller is told on the main thread when it is
// ready. One path is never measured twice at the same time.
class SizeCache
{
public:
    using Measure = std::function<qint64(const QString &path)>;
    using Completion = std::function<void()>;

    static SizeCache &shared();

    // `measure` runs on the pool; the default walks folders without following links.
    explicit SizeCache(Measure measure = {});
    ~SizeCache();
    SizeCache(const SizeCache &) = delete;
    SizeCache &operator=(const SizeCache &) = delete;

    // The current size, or nothing while it is being measured. When nothing is returned and
    // this call started the measurement, `completion` runs once on the main thread after it
    // ends; a call that finds a measurement already running has its completion dropped.
    // A size marked stale is answered with its old figure while it is measured again, and the
    // completion of the call that started that measurement runs as above.
    std::optional<qint64> size(const EncodedUrl &url, Completion completion);

    // Marks what was measured of the path stale, so that the next size() measures it again: a
    // folder whose contents changed keeps its own modification time when a file inside grows.
    // A measurement running now is taken as stale too once it ends.
    void markStale(const QString &path);

    // Modification time in nanoseconds since the epoch; the minimum stands for "unreadable".
    using Stamp = qint64;

private:
    struct Entry
    {
        std::pair<Stamp, qint64> modified; // and the entry's own byte size
        qint64 bytes;
        bool stale = false;
    };
    struct State
    {
        std::mutex lock;
        QHash<QString, Entry> cache;
        QSet<QString> inFlight;
        QSet<QString> staleInFlight;
    };

    std::shared_ptr<State> m_state;
    Measure m_measure;
};

} // namespace pondry
