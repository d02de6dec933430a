#pragma once

#include "Pondry/DeviceLink/LinkTransport.h"
#include "Pondry/DeviceLink/ReceiveLimits.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace pondry {

class LinkClock;
struct LinkMessage;
class TrustedDevices;

// The device link's receiving inbox: the batches other devices are sending it (announced,
// arriving or refused) with their folders under the inbox's ".incoming", the limits and the
// switch files are taken under, the count of batches it ignores, and handing each complete
// batch on. The engine tells it what proven devices announce and send, and which arrivals a
// dropped channel takes with it.
class LinkInbox
{
public:
    using Limits = ReceiveLimits;
    // Where a file arrives: the batch's key and the file's position in it.
    using Arrival = std::pair<QString, qint64>;

    // Timers run on `owner`, which outlives the inbox.
    LinkInbox(QObject *owner, LinkClock &clock, const TrustedDevices &trusted);

    void setFolder(const QString &folder) { m_folder = folder; }
    void setLimits(const Limits &limits) { m_limits = limits; }
    void setAcceptFiles(std::function<bool()> accept) { m_acceptFiles = std::move(accept); }
    void setHandler(ReceiveHandler handler) { m_onReceive = std::move(handler); }

    // Folders of batches this process is not gathering are left from an earlier run.
    void sweep();

    // A batch announced by the proven device `from`.
    void batchAnnounced(const QString &from, const LinkMessage &message);
    // A file the proven device `from` offers: where it is written, or no file when it is
    // refused; `where` says which arrival it is.
    ResourceSink gate(const QString &from, const QString &resourceName, qint64 size, Arrival *where);
    // Which arrival a resource of `from` is, if its name can be read.
    static std::optional<Arrival> arrivalOf(const QString &from, const QString &resourceName);
    void received(const Arrival &where, const QString &path);
    void failed(const Arrival &where, const QString &error);
    // The channel of an arrival went, removing the file: the batch stops waiting for it.
    void lost(const Arrival &where);
    // A device's batches are heard again (it announced one that is taken, or it went): what was
    // ignored of it is logged as a whole.
    void batchesTakenAgain(const QString &from);

private:
    struct Incoming
    {
        QString from;
        QString batch;
        std::optional<QString> title;
        std::optional<qint64> count;
        QMap<qint64, QString> files;
        QHash<qint64, QString> arriving;
        QHash<qint64, qint64> arrivingSize; // the announced size of each arriving file
        qint64 bytes = 0;
        QString folder;
        bool refused = false;
        bool noRoom = false; // refused for want of room on the disk
        bool sweepScheduled = false;
        QDateTime lastActivity;
    };

    // Batches of one device ignored in a row, by why.
    enum class Ignored { malformedId, tooManyOpen };
    struct IgnoredCount
    {
        qint64 malformedId = 0;
        qint64 tooManyOpen = 0;
    };

    static const char *ignoredWhy(Ignored why);
    QString incomingRoot() const;
    // What a file of a refused batch is answered: the sender learns when room was wanting.
    static ResourceSink refusedSink(const Incoming &entry)
    {
        ResourceSink sink;
        sink.noRoom = entry.noRoom;
        return sink;
    }
    bool acceptingFiles() const { return !m_acceptFiles || m_acceptFiles(); }
    void touch(const QString &key);
    void scheduleSweep(const QString &key, std::chrono::milliseconds delay);
    void discardBatch(const QString &key, const char *why);
    void refuseBatch(const QString &key, const char *why);
    void ignoredBatch(const QString &from, Ignored why, const QString &detail);
    bool mayOpenBatch(const QString &from, const QString &batch) const;
    Incoming &entryFor(const QString &from, const QString &batch);
    qint64 bytesStillToArrive() const;
    void deliverIfComplete(const QString &key);

    QObject *m_owner;
    LinkClock &m_clock;
    const TrustedDevices &m_trusted;
    QString m_folder;
    QHash<QString, Incoming> m_incoming;
    QHash<QString, IgnoredCount> m_ignored; // by device id, while its batches are being ignored
    ReceiveHandler m_onReceive;
    Limits m_limits;
    std::function<bool()> m_acceptFiles;
};

} // namespace pondry
