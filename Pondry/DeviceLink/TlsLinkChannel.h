#pragma once

#include "Pondry/DeviceLink/LinkTransport.h"
#include "Pondry/DeviceLink/TlsLinkStream.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <set>

class QSslSocket;
class QThread;

namespace pondry {

// A link channel over a TLS connection whose handshake has completed. The connection and the
// files it sends and receives are served on the link's worker thread (`TlsLinkStream`), so a
// transfer at full speed never holds up the GUI thread; this half keeps what the engine sees:
// the gate, the tokens, which files arrived or broke off, and the channel's end. Bodies stream
// in chunks: the next chunk of a file is read only while the connection's queued bytes stay
// under a bound, and incoming bytes are taken from the socket only as fast as they are written
// out, so memory stays flat on both sides whatever the size of a file.
class TlsLinkChannel final : public LinkChannel
{
    Q_OBJECT
public:
    // Takes the socket, which must be encrypted already, hold the other side's certificate and
    // live on this thread; it moves to the worker thread.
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
    bool hasReadFrame() const { return m_shared->readFrame; }
    // Closes the channel at once, without flushing, as a broken one is.
    void evict(const QString &why);
    // Frames the caller made itself, sent as they stand after everything sent before: for a
    // peer of the tests' making that breaks the protocol on purpose.
    void sendFrames(const QByteArray &frames);
    // Bytes written and not yet handed to the network, plain and encrypted, with those of
    // messages still on their way to the worker.
    qint64 queuedBytes() const { return m_closed ? 0 : m_shared->queuedBytes + m_shared->postedBytes; }

    // How many bytes may wait in the socket before the next chunk of a file is read.
    static constexpr qint64 writeBound = TlsLinkStream::writeBound;
    // How many decrypted bytes the socket holds before it stops reading from the network.
    static constexpr qint64 readBound = TlsLinkStream::readBound;
    // Resources announced and not finished that one side may have open at once.
    static constexpr int maxIncoming = TlsLinkStream::maxIncoming;
    // The largest message taken before the other side has proven who it is: every handshake
    // step fits with room to spare.
    static constexpr qsizetype unprovenMessageLimit = TlsLinkStream::unprovenMessageLimit;

private:
    struct Incoming
    {
        QString name;
        QString path; // where the engine created its file; removed here, and only here, if it breaks off
    };

    template<typename Call>
    void post(Call &&call);
    void offered(quint64 token, const QString &name, qint64 size);
    void complete(quint64 token);
    void incomingFailed(quint64 token, const QString &error);
    void finished(quint64 token, const QString &error);
    void shutDown(const QString &why, bool flush);

    std::shared_ptr<QThread> m_worker;
    std::shared_ptr<TlsLinkStream::Shared> m_shared;
    TlsLinkStream *m_stream;
    QByteArray m_localDigest;
    QByteArray m_peerDigest;
    QString m_description;
    ResourceGate m_gate;
    quint64 m_nextToken = 1;
    std::set<quint64> m_outgoing;            // sent and not yet finished
    std::map<quint64, Incoming> m_incoming;  // accepted and not yet complete
    bool m_closed = false;
    bool m_authenticated = false;
};

} // namespace pondry
