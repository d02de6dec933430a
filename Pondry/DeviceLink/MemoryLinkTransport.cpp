/*
 * Connects transports inside one process through a shared bus, with event-loop calls in place of
 * sockets. A started transport joins the bus's member list and trades announcements with the
 * running members; connectTo() then looks the peer up there and creates two channel ends that
 * point at each other. Each end queues what it sends, and a zero-length timer takes the queue
 * forward, emitting signals directly on the opposite end. The ends touch each other's fields
 * without locks, so both must live on one thread.
 */
#include "Pondry/DeviceLink/MemoryLinkTransport.h"

#include <QFile>
#include <QMetaObject>
#include <QTimer>

#include <memory>

namespace pondry {

// One end of an in-memory connection. Each end works through its outgoing queue one step per
// turn of the event loop, so the other side sees messages and resources in the order they were
// sent and a large file never sits in memory whole.
class MemoryLinkChannel final : public LinkChannel
{
public:
    MemoryLinkChannel(MemoryLinkTransport *owner, QByteArray local, QByteArray remote, QString description)
        : m_owner(owner)
        , m_local(std::move(local))
        , m_remote(std::move(remote))
        , m_description(std::move(description))
    {}
    // Passes false so that a half-destroyed object emits none of its own signals; the partial file
    // is still removed and the other end is still told to close.
    ~MemoryLinkChannel() override { shutDown(false); }

    void pairWith(MemoryLinkChannel *other) { m_peer = other; }

    QByteArray localCertificateDigest() const override { return m_local; }
    QByteArray peerCertificateDigest() const override { return m_remote; }
    QString peerDescription() const override { return m_description; }

    void sendMessage(const QByteArray &message) override
    {
        if (m_closed)
            return;
        // step() recognises a message by its empty path. Token 0 clashes with no resource, because
        // m_nextToken starts at 1.
        m_queue.append(Step{message, {}, {}, 0});
        schedule();
    }

    quint64 sendResource(const QString &path, const QString &name) override
    {
        // The token is taken even on a closed channel, so the failure has something to refer to.
        // The report is queued, which lets the caller receive the token before it hears of the
        // failure.
        const quint64 token = m_nextToken++;
        if (m_closed) {
            QMetaObject::invokeMethod(this, [this, token] { emit resourceFinished(token, QStringLiteral("The connection is closed.")); }, Qt::QueuedConnection);
            return token;
        }
        m_queue.append(Step{{}, path, name, token});
        schedule();
        return token;
    }

    void setResourceGate(ResourceGate gate) override { m_gate = std::move(gate); }

    void close() override { shutDown(true); }

    bool isOpen() const { return !m_closed; }

private:
    struct Step
    {
        QByteArray message;
        QString path;
        QString name;
        quint64 token = 0;
    };
    // A resource on its way: read here, written into the other side's sink.
    struct Transfer
    {
        quint64 token = 0;
        QString name;
        std::unique_ptr<QFile> source;
        std::unique_ptr<QFile> sink;
        QString sinkPath;
        qint64 remaining = 0;
    };

    void schedule()
    {
        // Keeps at most one timer pending, however many sends happen in one turn. The flag is
        // cleared before step() runs, so that step() can arrange the next turn itself.
        if (m_scheduled || m_closed)
            return;
        m_scheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_scheduled = false;
            step();
        });
    }

    void step()
    {
        if (m_closed)
            return;
        // A running transfer goes ahead of the queue, so a message sent after a file waits until
        // that file has been finished or has failed.
        if (m_transfer) {
            continueTransfer();
        } else if (!m_queue.isEmpty()) {
            Step next = m_queue.takeFirst();
            if (next.path.isEmpty()) {
                if (m_owner)
                    emit m_owner->messageCarried(next.message);
                if (m_peer)
                    emit m_peer->messageReceived(next.message);
            } else {
                beginTransfer(next);
            }
        }
        if (m_transfer || !m_queue.isEmpty())
            schedule();
    }

    // Runs on the sending end but asks the receiving end's gate for a sink. Without a gate, or
    // when the gate returns no file, the resource is refused. The size read here fixes how many
    // bytes are copied, even if the source grows meanwhile.
    void beginTransfer(const Step &next)
    {
        auto source = std::make_unique<QFile>(next.path);
        if (!source->open(QIODevice::ReadOnly) || !m_peer) {
            finishLater(next.token, QStringLiteral("Cannot read %1.").arg(next.path));
            return;
        }
        const qint64 size = source->size();
        ResourceSink sink = m_peer->m_gate ? m_peer->m_gate(next.name, size) : ResourceSink{};
        if (!sink.file) {
            finishLater(next.token, QStringLiteral("The device refused the file."));
            return;
        }
        m_transfer = std::make_unique<Transfer>(
            Transfer{next.token, next.name, std::move(source), std::move(sink.file), sink.path, size});
    }

    // Copies one chunk per call and finishes on a call of its own once nothing remains. A 600 KiB
    // file takes steps of 256, 256 and 88 KiB, then a fourth that closes the sink; an empty file
    // goes straight to the finish.
    void continueTransfer()
    {
        Transfer &t = *m_transfer;
        if (t.remaining > 0) {
            const QByteArray chunk = t.source->read(std::min(t.remaining, MemoryLinkTransport::chunkBytes));
            // An empty read with bytes still due means the source shrank or failed; without this
            // check the transfer would be rescheduled forever.
            if (chunk.isEmpty() || t.sink->write(chunk) != chunk.size()) {
                failTransfer(QStringLiteral("The file could not be copied."));
                return;
            }
            t.remaining -= chunk.size();
            return;
        }
        // Closing flushes the sink before the receiver is given its path. The transfer leaves
        // m_transfer before any signal, because a slot that closes the channel would otherwise
        // make shutDown() fail it and delete the finished file.
        t.sink->close();
        const auto done = std::move(m_transfer);
        if (m_peer)
            emit m_peer->resourceReceived(done->name, done->sinkPath);
        emit resourceFinished(done->token, QString());
    }

    void failTransfer(const QString &error)
    {
        // Taken out of the member first, so that a slot that closes the channel finds no transfer
        // to fail a second time.
        const auto failed = std::move(m_transfer);
        failed->sink->close();
        QFile::remove(failed->sinkPath);
        if (m_peer)
            emit m_peer->resourceFailed(failed->name, error);
        emit resourceFinished(failed->token, error);
    }

    void finishLater(quint64 token, const QString &error)
    {
        QMetaObject::invokeMethod(this, [this, token, error] { emit resourceFinished(token, error); }, Qt::QueuedConnection);
    }

    // Ends this side once; later or nested calls return at the flag. With notify the owner hears
    // about unfinished resources and then closed(); without it only the cleanup and the other
    // end's shutdown happen. Queued messages are dropped without a report.
    void shutDown(bool notify)
    {
        if (m_closed)
            return;
        m_closed = true;
        // Must come before m_peer is cleared below, since failTransfer() reports the broken file
        // to the receiving end through it.
        if (m_transfer) {
            if (notify) {
                failTransfer(QStringLiteral("The connection was closed."));
            } else {
                m_transfer->sink->close();
                QFile::remove(m_transfer->sinkPath);
                m_transfer.reset();
            }
        }
        const auto unsent = std::exchange(m_queue, {});
        for (const Step &step : unsent) {
            if (!step.path.isEmpty() && notify)
                emit resourceFinished(step.token, QStringLiteral("The connection was closed."));
        }
        // Both raw pointers are cut at once, so neither end can reach a deleted one. The other end
        // shuts down on a later turn, and the guard covers its being deleted before then.
        MemoryLinkChannel *peer = std::exchange(m_peer, nullptr);
        if (peer) {
            peer->m_peer = nullptr;
            QPointer<MemoryLinkChannel> guard(peer);
            QMetaObject::invokeMethod(peer, [guard] {
                if (guard)
                    guard->shutDown(true);
            }, Qt::QueuedConnection);
        }
        if (notify) {
            QPointer<MemoryLinkChannel> self(this);
            QMetaObject::invokeMethod(this, [self] {
                if (self)
                    emit self->closed();
            }, Qt::QueuedConnection);
        }
    }

    QPointer<MemoryLinkTransport> m_owner;
    QByteArray m_local;
    QByteArray m_remote;
    QString m_description;
    MemoryLinkChannel *m_peer = nullptr;
    ResourceGate m_gate;
    QList<Step> m_queue;
    std::unique_ptr<Transfer> m_transfer;
    quint64 m_nextToken = 1;
    bool m_scheduled = false;
    bool m_closed = false;
};

MemoryLinkBus::~MemoryLinkBus() = default;

// The bus is held by reference and has to outlive the transport. Its counter makes handles unique
// within one bus: memory-1, memory-2 and so on.
MemoryLinkTransport::MemoryLinkTransport(MemoryLinkBus &bus, const QByteArray &certificateDigest, QObject *parent)
    : LinkTransport(parent)
    , m_bus(bus)
    , m_digest(certificateDigest)
    , m_handle(QStringLiteral("memory-%1").arg(bus.m_nextHandle++))
{}

MemoryLinkTransport::~MemoryLinkTransport()
{
    stop();
}

// Copies the advertisement now, so a later start() does not alter an announcement already queued.
// A null id or kind is left out of the map instead of being sent as an empty value. Delivery
// depends on the target still running when the call arrives.
void MemoryLinkTransport::announceTo(MemoryLinkTransport &other) const
{
    QMap<QString, QString> info;
    if (!m_advertisement.id.isNull())
        info.insert(QStringLiteral("id"), m_advertisement.id);
    if (!m_advertisement.kind.isNull())
        info.insert(QStringLiteral("kind"), m_advertisement.kind);
    const PeerHandle handle = m_handle;
    const QString name = m_advertisement.displayName;
    QPointer<MemoryLinkTransport> target(&other);
    QMetaObject::invokeMethod(&other, [target, handle, name, info] {
        if (target && target->m_running)
            emit target->peerFound(handle, name, info);
    }, Qt::QueuedConnection);
}

void MemoryLinkTransport::start(const LinkAdvertisement &advertisement)
{
    // Starting again first closes the open channels and tells the others this handle is lost; the
    // new announcements are queued behind that notice.
    stop();
    m_advertisement = advertisement;
    m_running = true;
    m_bus.m_members.removeAll(nullptr);
    // Announcements go both ways, so the newcomer also learns of those who started earlier. It
    // joins the list only after the loop and so never finds itself.
    for (const auto &member : std::as_const(m_bus.m_members)) {
        if (member && member->m_running) {
            announceTo(*member);
            member->announceTo(*this);
        }
    }
    m_bus.m_members.append(this);
}

void MemoryLinkTransport::stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_bus.m_members.removeAll(this);
    for (const auto &member : std::as_const(m_bus.m_members)) {
        if (!member)
            continue;
        QPointer<MemoryLinkTransport> target(member);
        const PeerHandle handle = m_handle;
        QMetaObject::invokeMethod(member, [target, handle] {
            if (target && target->m_running)
                emit target->peerLost(handle);
        }, Qt::QueuedConnection);
    }
    // Closing emits signals whose slots may come back to this transport, so the loop runs over a
    // list already detached from the member.
    const auto channels = std::exchange(m_channels, {});
    for (const auto &channel : channels) {
        if (channel)
            channel->close();
    }
}

// Answers on a later turn, with connectFailed or channelOpened. The peer is looked up when the
// queued call runs, so what counts is whether it is running then; connecting to one's own handle
// fails like an unknown one.
void MemoryLinkTransport::connectTo(const PeerHandle &peer)
{
    QPointer<MemoryLinkTransport> self(this);
    QMetaObject::invokeMethod(this, [self, peer] {
        if (!self)
            return;
        MemoryLinkTransport *target = nullptr;
        for (const auto &member : std::as_const(self->m_bus.m_members)) {
            if (member && member->m_running && member->m_handle == peer)
                target = member;
        }
        if (!self->m_running || !target || target == self) {
            emit self->connectFailed(peer, QStringLiteral("No such device."));
            return;
        }
        // The transports keep only QPointers to these ends and never delete them.
        auto *mine = new MemoryLinkChannel(self, self->m_digest, target->m_digest, peer);
        auto *theirs = new MemoryLinkChannel(target, target->m_digest, self->m_digest, self->m_handle);
        // Paired and recorded before either signal, because a slot may send or close at once. The
        // accepting side hears first, so its gate can be in place before the opener starts
        // sending.
        mine->pairWith(theirs);
        theirs->pairWith(mine);
        self->m_channels.append(mine);
        target->m_channels.append(theirs);
        emit target->incomingChannel(theirs);
        emit self->channelOpened(peer, mine);
    }, Qt::QueuedConnection);
}

// Deleted channels remain in the list as null pointers and are skipped, as are closed ones. The
// cast relies on connectTo() being what fills the list, with MemoryLinkChannel objects.
int MemoryLinkTransport::openChannels() const
{
    int open = 0;
    for (const auto &channel : m_channels) {
        if (channel && static_cast<MemoryLinkChannel *>(channel.data())->isOpen())
            ++open;
    }
    return open;
}

} // namespace pondry
