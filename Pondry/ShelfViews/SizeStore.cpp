#include "ShelfViews/SizeStore.h"

#include "model/SizeCache.h"

#include <QCoreApplication>
#include <QPointer>

#include <utility>

namespace pondry {

SizeStore &SizeStore::shared()
{
    static SizeStore *store = [] {
        auto *made = new SizeStore;
        // Totals read the size cache, which goes with the other statics once main returns.
        qAddPostRoutine([] {
            SizeStore::shared().m_pool.clear();
            SizeStore::shared().m_pool.waitForDone();
        });
        return made;
    }();
    return *store;
}

SizeStore::SizeStore(QObject *parent)
    : QObject(parent)
{
    m_pool.setMaxThreadCount(1);
    m_pool.setObjectName(QStringLiteral("pondry.totals"));
}

SizeStore::~SizeStore()
{
    m_pool.waitForDone();
}

SizeStore::Total SizeStore::totalSize(const QList<EncodedUrl> &urls)
{
    Total total;
    QPointer<SizeStore> self(this);
    for (const EncodedUrl &url : urls) {
        // Measurements end on the GUI thread, whichever thread asked.
        const auto bytes = SizeCache::shared().size(url, [self] {
            if (self)
                self->sizesArrived();
        });
        if (bytes)
            total.bytes += *bytes;
        else
            total.incomplete = true;
    }
    return total;
}

void SizeStore::requestTotal(const QList<EncodedUrl> &urls, QObject *receiver, std::function<void(const Total &)> done)
{
    if (!m_receivers.contains(receiver))
        connect(receiver, &QObject::destroyed, this, [this, receiver] { m_receivers.remove(receiver); });
    Receiver &state = m_receivers[receiver];
    Request request{urls, std::move(done), ++m_generations};
    state.newest = request.generation;
    if (urls.size() <= inlineLimit) {
        state.waiting.reset();
        request.done(totalSize(urls));
        return;
    }
    if (state.running) {
        state.waiting = std::move(request);
        return;
    }
    start(receiver, std::move(request));
}

void SizeStore::start(QObject *receiver, Request request)
{
    m_receivers[receiver].running = request.generation;
    QPointer<SizeStore> self(this);
    m_pool.start([self, receiver, request = std::move(request)] {
        if (!self)
            return;
        const Total total = self->totalSize(request.urls);
        QMetaObject::invokeMethod(
            self, [self, receiver, request, total] {
                if (self)
                    self->finished(receiver, request, total);
            },
            Qt::QueuedConnection);
    });
}

void SizeStore::finished(QObject *receiver, const Request &request, const Total &total)
{
    const auto found = m_receivers.find(receiver);
    if (found == m_receivers.end() || found->running != request.generation)
        return;
    found->running = 0;
    std::optional<Request> next = std::exchange(found->waiting, std::nullopt);
    if (request.generation == found->newest) {
        request.done(total);
    } else if (next && next->urls == request.urls) {
        // The same list is still worth showing while the newer request runs: a shelf whose sizes
        // keep arriving would otherwise show no total until they stop.
        next->done(total);
    }
    // `done` may have asked again or let the receiver go.
    const auto after = m_receivers.find(receiver);
    if (after != m_receivers.end() && next && next->generation == after->newest && !after->running)
        start(receiver, std::move(*next));
}

void SizeStore::sizesArrived()
{
    if (m_raiseQueued)
        return;
    m_raiseQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_raiseQueued = false;
            ++m_version;
            emit versionChanged();
        },
        Qt::QueuedConnection);
}

} // namespace pondry
