/*
 * Fronts a TLS connection whose socket and file work run in a TlsLinkStream on a worker thread.
 * Requests go out through post() as queued calls, and results return as queued signals handled on
 * the channel's own thread. An offered file passes the gate, is recorded in m_incoming and ends in
 * complete() or incomingFailed(); a sent one stays in m_outgoing until finished(). shutDown()
 * settles whatever both tables still hold, and once m_closed is set, late results from the worker
 * are ignored.
 */
#include "Pondry/DeviceLink/TlsLinkChannel.h"

#include "Pondry/DeviceLink/LinkFrame.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QSslCertificate>
#include <QSslSocket>
#include <QThread>

#include <QList>
#include <QStringList>

#include <utility>

namespace pondry {

namespace {

// SHA-256 over the DER form; a missing certificate yields an empty digest, not the hash of
// nothing.
QByteArray digestOf(const QSslCertificate &certificate)
{
    return certificate.isNull() ? QByteArray()
                                : QCryptographicHash::hash(certificate.toDer(), QCryptographicHash::Sha256);
}

} // namespace

TlsLinkChannel::TlsLinkChannel(QSslSocket *socket, QObject *parent)
    : LinkChannel(parent)
    , m_worker(TlsLinkStream::worker())
    , m_shared(std::make_shared<TlsLinkStream::Shared>())
    , m_stream(new TlsLinkStream(socket, m_shared))
    , m_localDigest(digestOf(socket->localCertificate()))
    , m_peerDigest(digestOf(socket->peerCertificate()))
{
    const QHostAddress address = socket->peerAddress();
    m_description = (address.protocol() == QAbstractSocket::IPv6Protocol
                         ? QStringLiteral("[%1]").arg(address.toString())
                         : address.toString())
                    + QLatin1Char(':') + QString::number(socket->peerPort());

    connect(m_stream, &TlsLinkStream::messageReceived, this, [this](const QByteArray &message) {
        if (m_closed)
            return;
        // A slot may delete or close the channel, so both are checked before anything more is
        // posted.
        QPointer<TlsLinkChannel> self(this);
        emit messageReceived(message);
        // Before the other side has proven itself, the stream waits for this; after, it is a no-op.
        if (self && !m_closed)
            post([](TlsLinkStream *stream) { stream->resume(); });
    }, Qt::QueuedConnection);
    connect(m_stream, &TlsLinkStream::resourceOffered, this, &TlsLinkChannel::offered, Qt::QueuedConnection);
    connect(m_stream, &TlsLinkStream::resourceFinished, this, &TlsLinkChannel::finished, Qt::QueuedConnection);
    connect(m_stream, &TlsLinkStream::incomingComplete, this, &TlsLinkChannel::complete, Qt::QueuedConnection);
    connect(m_stream, &TlsLinkStream::incomingFailed, this, &TlsLinkChannel::incomingFailed, Qt::QueuedConnection);
    connect(m_stream, &TlsLinkStream::ended, this, [this](const QString &why) { shutDown(why, false); },
            Qt::QueuedConnection);

    // Everything wanted from the socket is read, and the signals are connected, before the move;
    // afterwards the socket belongs to the other thread. attach() is posted last, so nothing it
    // causes can be missed.
    m_stream->moveToThread(m_worker.get()); // with its socket
    post([](TlsLinkStream *stream) { stream->attach(); });
}

// Unlike shutDown() this emits nothing: partial files are removed and unfinished tokens go
// unreported. Disconnecting first keeps the stream from calling into an object being destroyed.
TlsLinkChannel::~TlsLinkChannel()
{
    m_stream->disconnect(this);
    if (!m_closed) {
        m_closed = true;
        for (const auto &[token, incoming] : m_incoming)
            QFile::remove(incoming.path);
        post([](TlsLinkStream *stream) { stream->shutDown(false); });
    }
    // After every call posted to it, and before the worker can stop.
    m_stream->deleteLater();
}

// Every call reaches the stream in the order it was made, after the stream's own earlier work.
template<typename Call>
void TlsLinkChannel::post(Call &&call)
{
    // The call captures the stream and not the channel, so it can still run after the channel is
    // gone.
    TlsLinkStream *stream = m_stream;
    QMetaObject::invokeMethod(stream, [stream, call = std::forward<Call>(call)] { call(stream); }, Qt::QueuedConnection);
}

void TlsLinkChannel::sendMessage(const QByteArray &message)
{
    if (m_closed)
        return;
    // The warning is the only sign of a dropped message; the caller gets neither a result nor a
    // signal.
    if (message.isEmpty() || message.size() > LinkFrame::maxMessage) {
        qWarning() << "device link: a message of" << message.size() << "bytes was not sent to" << m_description;
        return;
    }
    sendFrames(LinkFrame::message(message));
}

void TlsLinkChannel::sendFrames(const QByteArray &frames)
{
    if (m_closed)
        return;
    // Counted before posting, so queuedBytes() includes the frames while they are still on their
    // way to the worker.
    m_shared->postedBytes += frames.size();
    post([frames](TlsLinkStream *stream) { stream->sendFrame(frames); });
}

quint64 TlsLinkChannel::sendResource(const QString &path, const QString &name)
{
    const quint64 token = m_nextToken++;
    if (m_closed) {
        // The caller learns the token before anything about it is reported.
        QMetaObject::invokeMethod(this, [this, token] {
            emit resourceFinished(token, QStringLiteral("The connection was closed."));
        }, Qt::QueuedConnection);
        return token;
    }
    m_outgoing.insert(token);
    post([token, path, name](TlsLinkStream *stream) { stream->sendResource(token, path, name); });
    return token;
}

void TlsLinkChannel::finished(quint64 token, const QString &error)
{
    // Erasing the token decides who reports it: whichever of this method and shutDown() removes it
    // first, so a token is finished once.
    if (m_closed || !m_outgoing.erase(token))
        return;
    emit resourceFinished(token, error);
}

void TlsLinkChannel::offered(quint64 token, const QString &name, qint64 size)
{
    if (m_closed)
        return;
    QPointer<TlsLinkChannel> self(this);
    // The gate is the caller's code and may close or delete the channel, hence the checks of self
    // and m_closed afterwards. Without a gate the sink stays empty and the offer is refused.
    ResourceSink sink = m_gate ? m_gate(name, size) : ResourceSink{};
    // A shared pointer lets the posted call carry the file, which can only be moved.
    auto handoff = std::make_shared<TlsLinkStream::Sink>();
    handoff->noRoom = sink.noRoom;
    if (sink.file && sink.file->isWritable() && self && !m_closed) {
        m_incoming[token] = Incoming{name, sink.path};
        // Must happen here, since a QObject can be moved only from the thread it currently belongs
        // to.
        sink.file->moveToThread(m_worker.get());
        handoff->file = std::move(sink.file);
    } else if (sink.file) {
        // The gate supplied a file that cannot be used, either because it is not writable or
        // because the channel ended meanwhile, so the file it created is removed.
        sink.file->close();
        if (!sink.path.isEmpty())
            QFile::remove(sink.path);
    }
    if (self && !m_closed)
        post([token, handoff](TlsLinkStream *stream) { stream->answer(token, handoff); });
}

void TlsLinkChannel::complete(quint64 token)
{
    if (m_closed)
        return;
    const auto it = m_incoming.find(token);
    if (it == m_incoming.end())
        return;
    const Incoming incoming = std::move(it->second);
    // Erased before the signal, so that a slot that closes the channel does not make shutDown()
    // delete a file that arrived whole. The confirmation is posted first for a similar reason:
    // after the signal the channel may be gone.
    m_incoming.erase(it);
    post([token](TlsLinkStream *stream) { stream->confirm(token); });
    emit resourceReceived(incoming.name, incoming.path);
}

void TlsLinkChannel::incomingFailed(quint64 token, const QString &error)
{
    if (m_closed)
        return;
    const auto it = m_incoming.find(token);
    if (it == m_incoming.end())
        return;
    const Incoming incoming = std::move(it->second);
    m_incoming.erase(it);
    // The sink's file was opened from a descriptor and knows no name of its own: the partial
    // file goes by the path it was created at.
    QFile::remove(incoming.path);
    emit resourceFailed(incoming.name, error);
}

void TlsLinkChannel::setAuthenticated()
{
    if (std::exchange(m_authenticated, true) || m_closed)
        return;
    post([](TlsLinkStream *stream) { stream->setAuthenticated(); });
}

void TlsLinkChannel::evict(const QString &why)
{
    // The reason goes only to the log; listeners get the same general text as for an ordinary
    // close.
    qInfo().noquote() << "device link: closing the channel with" << m_description << "-" << why;
    shutDown(QStringLiteral("The connection was closed."), false);
}

void TlsLinkChannel::close()
{
    shutDown(QStringLiteral("The connection was closed."), true);
}

// Only the first call acts, so a slot may call close() again without effect. Both tables are
// emptied before any signal, then failures of incoming files, unfinished tokens and closed() are
// reported in that order. As each slot may delete the channel, self is tested after each signal
// that is followed by more work.
void TlsLinkChannel::shutDown(const QString &why, bool flush)
{
    if (std::exchange(m_closed, true))
        return;
    QPointer<TlsLinkChannel> self(this);
    post([flush](TlsLinkStream *stream) { stream->shutDown(flush); });

    // The worker closes its files when the call above reaches it; their names go now, so that
    // whoever hears of the failure may use them again at once.
    QStringList failed;
    for (const auto &[token, incoming] : std::exchange(m_incoming, {})) {
        QFile::remove(incoming.path);
        failed.append(incoming.name);
    }
    const auto unfinished = std::exchange(m_outgoing, {});

    for (const QString &name : std::as_const(failed)) {
        emit resourceFailed(name, why);
        if (!self)
            return;
    }
    for (quint64 token : unfinished) {
        emit resourceFinished(token, why);
        if (!self)
            return;
    }
    emit closed();
}

} // namespace pondry

#include "moc_TlsLinkChannel.cpp"
