#include "model/SizeCache.h"

#include "model/FileSize.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

#include <sys/stat.h>

#include <limits>

namespace pondry {

namespace {

constexpr SizeCache::Stamp kDistantPast = std::numeric_limits<SizeCache::Stamp>::min();

// Nanoseconds, so a change within the same millisecond still counts as a change; with the
// byte size, since a file written on within one tick of the file system's clock keeps its time.
std::pair<SizeCache::Stamp, qint64> modificationStamp(const QString &path)
{
    struct stat st{};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {kDistantPast, -1};
    return {SizeCache::Stamp(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, qint64(st.st_size)};
}

// Folder walks can take long: they get their own low-priority pool instead of the global one,
// which other work shares.
QThreadPool &sizePool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setObjectName(QStringLiteral("pondry.sizes"));
        p->setThreadPriority(QThread::LowPriority);
        return p;
    }();
    return *pool;
}

void deliverOnMainThread(SizeCache::Completion completion)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || !completion)
        return;
    QMetaObject::invokeMethod(app, std::move(completion), Qt::QueuedConnection);
}

} // namespace

SizeCache &SizeCache::shared()
{
    static SizeCache instance;
    return instance;
}

SizeCache::SizeCache(Measure measure)
    : m_state(std::make_shared<State>()),
      m_measure(measure ? std::move(measure) : Measure(&FileSize::bytesOfPath))
{}

SizeCache::~SizeCache() = default;

std::optional<qint64> SizeCache::size(const EncodedUrl &url, Completion completion)
{
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    const auto modified = modificationStamp(path);
    std::optional<qint64> answer;
    {
        std::lock_guard guard(m_state->lock);
        const auto it = m_state->cache.constFind(path);
        if (it != m_state->cache.cend() && it->modified == modified) {
            if (!it->stale)
                return it->bytes;
            answer = it->bytes;
        }
        if (m_state->inFlight.contains(path))
            return answer;
        m_state->inFlight.insert(path);
    }

    // The measurement holds the state weakly: a cache destroyed meanwhile stores nothing, but the
    // caller still hears that the measurement ended.
    std::weak_ptr<State> weakState = m_state;
    sizePool().start([weakState, path, modified, measure = m_measure,
                      completion = std::move(completion)]() mutable {
        const qint64 bytes = measure(path);
        if (const auto state = weakState.lock()) {
            std::lock_guard guard(state->lock);
            state->cache.insert(path, Entry{modified, bytes, state->staleInFlight.remove(path)});
            state->inFlight.remove(path);
        }
        deliverOnMainThread(std::move(completion));
    });
    return answer;
}

void SizeCache::markStale(const QString &path)
{
    std::lock_guard guard(m_state->lock);
    if (const auto it = m_state->cache.find(path); it != m_state->cache.end())
        it->stale = true;
    if (m_state->inFlight.contains(path))
        m_state->staleInFlight.insert(path);
}

} // namespace pondry
