#pragma once

#include "Pondry/DeviceLink/LinkTransport.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>

namespace pondry {

class MemoryLinkTransport;

// The "network" that in-memory transports share: every started transport sees the others'
// advertisements and can open channels to them. For tests and benchmarks of the link without
// sockets.
class MemoryLinkBus : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~MemoryLinkBus() override;

private:
    friend class MemoryLinkTransport;
    QList<QPointer<MemoryLinkTransport>> m_members;
    quint64 m_nextHandle = 1;
};

// One device on a MemoryLinkBus, with its own stand-in certificate digest. Messages and file
// resources travel in order, asynchronously, resources in chunks through the receiver's gate
// like the real transport. A test plays a hostile peer by giving a transport any advertisement
// and digest it likes and driving the channels it opens by hand.
class MemoryLinkTransport : public LinkTransport
{
    Q_OBJECT
public:
    MemoryLinkTransport(MemoryLinkBus &bus, const QByteArray &certificateDigest, QObject *parent = nullptr);
    ~MemoryLinkTransport() override;

    void start(const LinkAdvertisement &advertisement) override;
    void stop() override;
    void connectTo(const PeerHandle &peer) override;

    bool isRunning() const { return m_running; }
    PeerHandle handle() const { return m_handle; }
    QByteArray certificateDigest() const { return m_digest; }
    // Channels this transport opened or accepted that are still open.
    int openChannels() const;
    // How many bytes one step of a resource carries.
    static constexpr qint64 chunkBytes = 256 * 1024;

signals:
    // Every message a channel of this transport hands to the other side, for tests that
    // replay what they saw.
    void messageCarried(const QByteArray &message);

private:
    friend class MemoryLinkChannel;
    void announceTo(MemoryLinkTransport &other) const;

    MemoryLinkBus &m_bus;
    QByteArray m_digest;
    PeerHandle m_handle;
    LinkAdvertisement m_advertisement;
    bool m_running = false;
    QList<QPointer<LinkChannel>> m_channels;
};

} // namespace pondry
