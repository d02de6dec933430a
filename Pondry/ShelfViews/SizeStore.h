#pragma once

#include "model/EncodedUrl.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QThreadPool>
#include <QUrl>

#include <functional>
#include <optional>

namespace pondry {

// Byte totals of lists of files and folders for the shelf views, answered at once from the size
// cache. A total that misses a folder still being measured is flagged incomplete; when the
// measurement arrives `version` rises and every view showing a total asks again.
class SizeStore : public QObject
{
    Q_OBJECT

public:
    struct Total
    {
        qint64 bytes = 0;
        bool incomplete = false;
    };

    static SizeStore &shared();

    explicit SizeStore(QObject *parent = nullptr);
    ~SizeStore() override;

    // Lists up to this long are totalled at once on the caller's thread.
    static constexpr qsizetype inlineLimit = 64;

    // Asks the file system once an entry: for short lists only.
    Total totalSize(const QList<EncodedUrl> &urls);
    // A shelf's whole list costs a file-system call an entry, too long for the GUI thread: longer
    // lists are totalled on a worker and `done` runs on this store's thread when the total is
    // ready. A receiver's newest request replaces those still waiting and the totals of older
    // lists are dropped; short lists are answered before this returns. Nothing runs for a
    // receiver that is gone.
    void requestTotal(const QList<EncodedUrl> &urls, QObject *receiver, std::function<void(const Total &)> done);
    quint64 version() const { return m_version; }

    // The size cache's completion. Many folders finishing together raise `version` once, on the
    // next turn of the event loop, so views recompute once per turn rather than once a folder.
    void sizesArrived();

signals:
    void versionChanged();

private:
    struct Request
    {
        QList<EncodedUrl> urls;
        std::function<void(const Total &)> done;
        quint64 generation = 0;
    };
    struct Receiver
    {
        quint64 newest = 0; // the generation of its latest request
        quint64 running = 0; // the generation on the worker, 0 for none
        std::optional<Request> waiting;
    };

    void start(QObject *receiver, Request request);
    void finished(QObject *receiver, const Request &request, const Total &total);

    quint64 m_version = 0;
    bool m_raiseQueued = false;
    // Generations count across receivers, so that a job of a receiver that is gone is never taken
    // for one of another receiver at the same address.
    quint64 m_generations = 0;
    QHash<QObject *, Receiver> m_receivers;
    // One list at a time, in the order asked.
    QThreadPool m_pool;
};

} // namespace pondry
