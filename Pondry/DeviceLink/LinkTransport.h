#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QFile;

namespace pondry {

// One advertisement of a device on the network, as it is found. The handle is the transport's
// own name for where the device can be reached; it says nothing about who the device is: only an
// authenticated exchange over a channel does that.
using PeerHandle = QString;

// What this device announces while the transport runs.
struct LinkAdvertisement
{
    QString displayName; // the peer identity's name: the device name, or "Pondry" when empty
    QString id;          // the own device id
    QString kind;        // "mac"
};

// Where the bytes of one incoming resource go. The channel asks its owner before it reads a byte
// of a resource's body; a null file refuses the resource (the sender's `resourceFinished` then
// reports an error) and nothing is written anywhere.
struct ResourceSink
{
    std::unique_ptr<QFile> file; // open for writing; the channel writes exactly `size` bytes
    QString path;                // the file's path, handed back in `resourceReceived`
    // Without a file: refused for want of room on the disk, which the sender is told.
    bool noRoom = false;
};

// One connection between this device and another: ordered messages and named file resources in
// both directions. Owned by whoever takes it from the transport (`channelOpened`,
// `incomingChannel`); deleting it closes it. Lives on the GUI thread; its signals arrive there.
class LinkChannel : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~LinkChannel() override = default;

    // SHA-256 of this side's and the other side's certificate (DER) as the secure channel saw
    // them. The other side's is known once the channel is open and never changes; it is what a
    // pairing binds to and what a reconnection pins.
    virtual QByteArray localCertificateDigest() const = 0;
    virtual QByteArray peerCertificateDigest() const = 0;
    // For log lines only.
    virtual QString peerDescription() const = 0;

    // One message (a JSON object's bytes), delivered whole and in order.
    virtual void sendMessage(const QByteArray &message) = 0;
    // Streams a file's bytes as one resource under `name`, after the messages sent before it;
    // returns a token that `resourceFinished` reports once. The file is read in chunks while the
    // connection drains, so memory stays flat whatever its size.
    virtual quint64 sendResource(const QString &path, const QString &name) = 0;
    // Decides where each incoming resource goes, before any of its bytes are read. Without a
    // gate every resource is refused.
    using ResourceGate = std::function<ResourceSink(const QString &name, qint64 size)>;
    virtual void setResourceGate(ResourceGate gate) = 0;

    virtual void close() = 0;

    // The other side has proven who it is (a pairing's confirmation or a reconnection's proof):
    // from now on it may send messages of any size the format allows. Before, a channel takes
    // only what a handshake step needs.
    virtual void setAuthenticated() {}

    // The error of `resourceFailed` when this side's disk had no room for the rest of the file:
    // the sender has heard that much, and the channel goes on.
    static QString noRoomError() { return QStringLiteral("There is no room left on the disk for the file."); }

signals:
    void messageReceived(const QByteArray &message);
    // `error` is empty when the other side received the whole resource.
    void resourceFinished(quint64 token, const QString &error);
    // A resource's bytes are all in the sink's file (closed by now).
    void resourceReceived(const QString &name, const QString &path);
    // A resource that was accepted broke off; its partial file has been removed.
    void resourceFailed(const QString &name, const QString &error);
    // The connection ended, from either side or by an error; sent once.
    void closed();
};

// Discovery and connections. Lives on the GUI thread; every signal arrives there.
class LinkTransport : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~LinkTransport() override = default;

    // Advertises this device and looks for others; a second start replaces the first.
    virtual void start(const LinkAdvertisement &advertisement) = 0;
    // Stops advertising and looking, and closes every channel it opened or accepted that is still
    // open.
    virtual void stop() = 0;
    // Opens a channel to an advertised device: `channelOpened` or `connectFailed`, once.
    virtual void connectTo(const PeerHandle &peer) = 0;

signals:
    // `info` holds the advertisement's "id" and "kind" (either may be missing in a hostile or
    // foreign advertisement).
    void peerFound(const PeerHandle &peer, const QString &displayName, const QMap<QString, QString> &info);
    void peerLost(const PeerHandle &peer);
    void channelOpened(const PeerHandle &peer, LinkChannel *channel);
    void connectFailed(const PeerHandle &peer, const QString &error);
    // Another device opened a channel to this one.
    void incomingChannel(LinkChannel *channel);
};

} // namespace pondry
