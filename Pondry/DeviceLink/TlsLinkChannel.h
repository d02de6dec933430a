#pragma once

#include "Pondry/DeviceLink/LinkFrameReader.h"
#include "Pondry/DeviceLink/LinkTransport.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <deque>
#include <map>
#include <memory>

class QSslSocket;

namespace pondry {

// A link channel over a TLS connection whose handshake has completed. Bodies stream in chunks:
// the next chunk of a file is read only while the connection's queued bytes stay under a bound,
// and incoming bytes are taken from the socket only as fast as they are written out, so memory
// stays flat on both sides whatever the size of a file.
class TlsLinkChannel final : public LinkChannel
{
    Q_OBJECT
public:
    // Takes the socket, which must be encrypted already and hold the other side's certificate.
    explicit TlsLinkChannel(QSslSocket *socket, QObject *parent = nullptr);
    ~TlsLinkChannel() override;

    QByteArray localCertificateDigest() const override { return m_localDigest; }
    QByteArray peerCertificateDigest() const override { return m_peerDigest; }
    QString peerDescription() const override { return m_description; }

    void sendMessage(const QByteArray &message) override;
    quint64 sendResource(const QString &path, const QString &name) override;
    void setResourceGate(ResourceGate gate) override { m_gate = std::move(gate); }
    void close() override;
    void setAuthenticated() override;

    bool isOpen() const { return !m_closed; }
    bool isAuthenticated() const { return m_authenticated; }
    // Whether the other side has sent one whole frame that kept to the format.
    bool hasReadFrame() const { return m_readFrame; }
    // Closes the channel at once, without flushing, as a broken one is.
    void evict(const QString &why);
    // Bytes written and not yet handed to the network, plain and encrypted.
    qint64 queuedBytes() const;

    // How many bytes may wait in the socket before the next chunk of a file is read.
    static constexpr qint64 writeBound = 1024 * 1024;
    // How many decrypted bytes the socket holds before it stops reading from the network.
    static constexpr qint64 readBound = 1024 * 1024;
    // Resources announced and not finished that one side may have open at once.
    static constexpr int maxIncoming = 64;
    // The largest message taken before the other side has proven who it is: every handshake
    // step fits with room to spare.
    static constexpr qsizetype unprovenMessageLimit = 8 * 1024;

private:
    struct Outgoing
    {
        quint64 token = 0;
        QString path;
        QString name;
        std::unique_ptr<QFile> file;
        qint64 size = 0;
        qint64 sent = 0;
        bool streaming = false;
        bool ended = false; // the end frame went out; waiting for "done"
    };
    struct Incoming
    {
        QString name;
        qint64 size = 0;
        qint64 received = 0;
        std::unique_ptr<QFile> file; // null while the resource is refused and its chunks are dropped
        QString path;
    };

    void readAvailable();
    // Reads for at most `sliceMs` (all there is when negative), then yields to the event loop.
    void readFor(qint64 sliceMs);
    bool handle(const LinkFrameReader::Event &event);
    void schedulePump();
    void pump();
    Outgoing *current();
    void finishOutgoing(quint64 token, const QString &error);
    void dropIncoming(quint64 token, Incoming &incoming, const QString &reason);
    static void removePartial(Incoming &incoming);
    void fail(const QString &why);
    void shutDown(const QString &why, bool flush);
    void write(const QByteArray &bytes);

    QSslSocket *m_socket;
    QByteArray m_localDigest;
    QByteArray m_peerDigest;
    QString m_description;
    ResourceGate m_gate;
    LinkFrameReader m_reader;
    quint64 m_nextToken = 1;
    std::deque<Outgoing> m_outgoing; // in the order asked for: those ended, the one streaming, those waiting
    std::map<quint64, Incoming> m_incoming;
    bool m_closed = false;
    bool m_authenticated = false;
    bool m_readFrame = false;
    bool m_reading = false;
    bool m_readScheduled = false;
    bool m_pumpScheduled = false;
};

} // namespace pondry
