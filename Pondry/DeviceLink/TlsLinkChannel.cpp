#include "Pondry/DeviceLink/TlsLinkChannel.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QPointer>
#include <QSslCertificate>
#include <QSslSocket>

#include <QList>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace pondry {

namespace {

using Kind = LinkFrameReader::Event::Kind;

QByteArray digestOf(const QSslCertificate &certificate)
{
    return certificate.isNull() ? QByteArray()
                                : QCryptographicHash::hash(certificate.toDer(), QCryptographicHash::Sha256);
}

constexpr qint64 kReadPiece = 256 * 1024;
// How long one turn of reading may keep the event loop.
constexpr qint64 kReadSliceMs = 4;

QString notAccepted()
{
    return QStringLiteral("The other device did not accept the file.");
}

} // namespace

TlsLinkChannel::TlsLinkChannel(QSslSocket *socket, QObject *parent)
    : LinkChannel(parent)
    , m_socket(socket)
    , m_localDigest(digestOf(socket->localCertificate()))
    , m_peerDigest(digestOf(socket->peerCertificate()))
{
    m_socket->setParent(this);
    m_socket->setReadBufferSize(readBound);
    m_reader.setMessageLimit(unprovenMessageLimit);
    const QHostAddress address = m_socket->peerAddress();
    m_description = (address.protocol() == QAbstractSocket::IPv6Protocol
                         ? QStringLiteral("[%1]").arg(address.toString())
                         : address.toString())
                    + QLatin1Char(':') + QString::number(m_socket->peerPort());

    connect(m_socket, &QSslSocket::readyRead, this, &TlsLinkChannel::readAvailable);
    // Not at once: the socket reports plain bytes written while their encrypted form is still on
    // its way to the network buffer, where the queue's size would not yet count it.
    connect(m_socket, &QSslSocket::bytesWritten, this, &TlsLinkChannel::schedulePump);
    connect(m_socket, &QSslSocket::encryptedBytesWritten, this, &TlsLinkChannel::schedulePump);
    connect(m_socket, &QSslSocket::disconnected, this, [this] {
        QPointer<TlsLinkChannel> self(this);
        readFor(-1); // all of what came before the end
        if (self)
            shutDown(QStringLiteral("The other device closed the connection."), false);
    });
    connect(m_socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            return; // "disconnected" follows, after the last bytes are read
        shutDown(m_socket->errorString(), false);
    });
    // Bytes that came with the end of the handshake raise no new readyRead.
    QMetaObject::invokeMethod(this, &TlsLinkChannel::readAvailable, Qt::QueuedConnection);
}

TlsLinkChannel::~TlsLinkChannel()
{
    m_socket->disconnect(this);
    if (!m_closed) {
        m_closed = true;
        for (auto &[token, incoming] : m_incoming)
            removePartial(incoming);
        m_socket->abort();
    }
}

qint64 TlsLinkChannel::queuedBytes() const
{
    return m_closed ? 0 : m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite();
}

void TlsLinkChannel::write(const QByteArray &bytes)
{
    if (!m_closed)
        m_socket->write(bytes);
}

void TlsLinkChannel::sendMessage(const QByteArray &message)
{
    if (m_closed)
        return;
    if (message.isEmpty() || message.size() > LinkFrame::maxMessage) {
        qWarning() << "device link: a message of" << message.size() << "bytes was not sent to" << m_description;
        return;
    }
    write(LinkFrame::message(message));
}

quint64 TlsLinkChannel::sendResource(const QString &path, const QString &name)
{
    const quint64 token = m_nextToken++;
    Outgoing outgoing;
    outgoing.token = token;
    outgoing.path = path;
    outgoing.name = name;
    m_outgoing.push_back(std::move(outgoing));
    // The caller learns the token before anything about it is reported.
    schedulePump();
    return token;
}

TlsLinkChannel::Outgoing *TlsLinkChannel::current()
{
    QPointer<TlsLinkChannel> self(this);
    while (!m_closed) {
        auto it = std::find_if(m_outgoing.begin(), m_outgoing.end(), [](const Outgoing &o) { return !o.ended; });
        if (it == m_outgoing.end())
            return nullptr;
        if (it->streaming)
            return &*it;
        QString error;
        if (it->name.toUtf8().size() > LinkFrame::maxName) {
            error = QStringLiteral("The file's name is too long to send.");
        } else if (!QFileInfo(it->path).isFile()) {
            // Anything else (a pipe, a device) could block the connection on its first read.
            error = QStringLiteral("Only regular files can be sent.");
        } else {
            it->file = std::make_unique<QFile>(it->path);
            if (!it->file->open(QIODevice::ReadOnly))
                error = it->file->errorString();
        }
        if (!error.isEmpty()) {
            const quint64 token = it->token;
            m_outgoing.erase(it);
            emit resourceFinished(token, error);
            if (!self)
                return nullptr;
            continue;
        }
        it->size = it->file->size();
        it->streaming = true;
        write(LinkFrame::resourceHeader(it->token, it->size, it->name));
        return &*it;
    }
    return nullptr;
}

void TlsLinkChannel::schedulePump()
{
    if (std::exchange(m_pumpScheduled, true))
        return;
    QMetaObject::invokeMethod(this, &TlsLinkChannel::pump, Qt::QueuedConnection);
}

void TlsLinkChannel::pump()
{
    m_pumpScheduled = false;
    QPointer<TlsLinkChannel> self(this);
    while (!m_closed && queuedBytes() < writeBound) {
        Outgoing *outgoing = current();
        if (!self || !outgoing)
            return;
        const qint64 left = outgoing->size - outgoing->sent;
        if (left == 0) {
            write(LinkFrame::resourceEnd(outgoing->token));
            outgoing->ended = true;
            outgoing->file.reset();
            continue;
        }
        const qsizetype size = qsizetype(qMin<qint64>(left, LinkFrame::maxChunk));
        QByteArray frame = LinkFrame::resourceChunk(outgoing->token, size);
        if (outgoing->file->read(frame.data() + LinkFrame::chunkBodyOffset, size) != size) {
            // Shrunk or unreadable since it was announced: the receiver must not keep a part.
            const quint64 token = outgoing->token;
            write(LinkFrame::resourceAbort(token, QStringLiteral("The file could not be read.")));
            finishOutgoing(token, QStringLiteral("The file could not be read to its end."));
            if (!self)
                return;
            continue;
        }
        write(frame);
        outgoing->sent += size;
    }
}

void TlsLinkChannel::finishOutgoing(quint64 token, const QString &error)
{
    auto it = std::find_if(m_outgoing.begin(), m_outgoing.end(), [&](const Outgoing &o) { return o.token == token; });
    if (it == m_outgoing.end())
        return;
    m_outgoing.erase(it);
    emit resourceFinished(token, error);
}

void TlsLinkChannel::readAvailable()
{
    readFor(kReadSliceMs);
}

void TlsLinkChannel::readFor(qint64 sliceMs)
{
    if (m_reading)
        return; // the outer call goes on reading once the slot that re-entered returns
    QPointer<TlsLinkChannel> self(this);
    m_reading = true;
    QElapsedTimer slice;
    slice.start();
    while (!m_closed && m_socket->bytesAvailable() > 0) {
        // A fast sender keeps bytes coming: the rest of the program gets its turn between
        // slices, and what is buffered already raises no new readyRead, so the next slice is
        // asked for here.
        if (sliceMs >= 0 && slice.elapsed() >= sliceMs) {
            if (!std::exchange(m_readScheduled, true)) {
                QMetaObject::invokeMethod(this, [this] {
                    m_readScheduled = false;
                    readAvailable();
                }, Qt::QueuedConnection);
            }
            break;
        }
        const QByteArray data = m_socket->read(kReadPiece);
        QByteArrayView input(data);
        while (!m_closed && !input.isEmpty()) {
            const LinkFrameReader::Event event = m_reader.next(input);
            if (event.kind == Kind::none)
                break;
            if (event.kind != Kind::error && event.kind != Kind::chunk)
                m_readFrame = true;
            handle(event);
            if (!self)
                return;
        }
    }
    m_reading = false;
}

// The sink's file was opened from a descriptor and knows no name of its own: the partial file
// goes by the path it was created at.
void TlsLinkChannel::removePartial(Incoming &incoming)
{
    if (!incoming.file)
        return;
    incoming.file->close();
    incoming.file.reset();
    if (!incoming.path.isEmpty())
        QFile::remove(incoming.path);
}

void TlsLinkChannel::dropIncoming(quint64 token, Incoming &incoming, const QString &reason)
{
    if (!incoming.file)
        return;
    removePartial(incoming);
    write(LinkFrame::resourceRefused(token, reason));
}

void TlsLinkChannel::setAuthenticated()
{
    m_authenticated = true;
    m_reader.setMessageLimit(LinkFrame::maxMessage);
}

void TlsLinkChannel::evict(const QString &why)
{
    qInfo().noquote() << "device link: closing the channel with" << m_description << "-" << why;
    shutDown(QStringLiteral("The connection was closed."), false);
}

bool TlsLinkChannel::handle(const LinkFrameReader::Event &event)
{
    QPointer<TlsLinkChannel> self(this);
    switch (event.kind) {
    case Kind::none:
        return true;
    case Kind::error:
        fail(event.text);
        return false;
    case Kind::message:
        emit messageReceived(event.message);
        return bool(self);
    case Kind::resourceHeader: {
        if (m_incoming.count(event.token)) {
            fail(QStringLiteral("a resource announced twice"));
            return false;
        }
        if (m_incoming.size() >= size_t(maxIncoming)) {
            fail(QStringLiteral("too many resources at once"));
            return false;
        }
        ResourceSink sink = m_gate ? m_gate(event.text, event.size) : ResourceSink{};
        if (!self || m_closed)
            return false;
        Incoming incoming;
        incoming.name = event.text;
        incoming.size = event.size;
        if (sink.file && sink.file->isWritable()) {
            incoming.file = std::move(sink.file);
            incoming.path = sink.path;
        } else {
            if (sink.file) {
                sink.file->close();
                if (!sink.path.isEmpty())
                    QFile::remove(sink.path);
            }
            write(LinkFrame::resourceRefused(event.token, QStringLiteral("refused")));
        }
        m_incoming.emplace(event.token, std::move(incoming));
        return true;
    }
    case Kind::chunk: {
        auto it = m_incoming.find(event.token);
        if (it == m_incoming.end()) {
            fail(QStringLiteral("bytes of a resource never announced"));
            return false;
        }
        Incoming &incoming = it->second;
        if (incoming.received + event.body.size() > incoming.size) {
            fail(QStringLiteral("more bytes than the resource announced"));
            return false;
        }
        incoming.received += event.body.size();
        if (!incoming.file)
            return true;
        if (incoming.file->write(event.body.data(), event.body.size()) != event.body.size()) {
            const QString name = incoming.name;
            const QString error = incoming.file->errorString();
            dropIncoming(event.token, incoming, QStringLiteral("not written"));
            emit resourceFailed(name, error);
            return bool(self);
        }
        return true;
    }
    case Kind::resourceEnd: {
        auto it = m_incoming.find(event.token);
        if (it == m_incoming.end()) {
            fail(QStringLiteral("the end of a resource never announced"));
            return false;
        }
        Incoming incoming = std::move(it->second);
        m_incoming.erase(it);
        if (!incoming.file)
            return true;
        if (incoming.received != incoming.size) {
            dropIncoming(event.token, incoming, QStringLiteral("incomplete"));
            emit resourceFailed(incoming.name, QStringLiteral("The file arrived incomplete."));
            return bool(self);
        }
        if (!incoming.file->flush()) {
            const QString error = incoming.file->errorString();
            dropIncoming(event.token, incoming, QStringLiteral("not written"));
            emit resourceFailed(incoming.name, error);
            return bool(self);
        }
        incoming.file->close();
        write(LinkFrame::resourceDone(event.token));
        emit resourceReceived(incoming.name, incoming.path);
        return bool(self);
    }
    case Kind::resourceAbort: {
        auto it = m_incoming.find(event.token);
        if (it == m_incoming.end())
            return true;
        Incoming incoming = std::move(it->second);
        m_incoming.erase(it);
        if (!incoming.file)
            return true;
        removePartial(incoming);
        emit resourceFailed(incoming.name, QStringLiteral("The other device stopped sending the file."));
        return bool(self);
    }
    case Kind::resourceDone: {
        auto it = std::find_if(m_outgoing.begin(), m_outgoing.end(), [&](const Outgoing &o) { return o.token == event.token; });
        if (it == m_outgoing.end())
            return true;
        if (!it->ended) {
            fail(QStringLiteral("a resource confirmed before all of it was sent"));
            return false;
        }
        finishOutgoing(event.token, QString());
        return bool(self);
    }
    case Kind::resourceRefused: {
        auto it = std::find_if(m_outgoing.begin(), m_outgoing.end(), [&](const Outgoing &o) { return o.token == event.token; });
        if (it == m_outgoing.end())
            return true;
        // The receiver drops the body's bytes until this tells it the resource is over.
        if (!it->ended)
            write(LinkFrame::resourceAbort(event.token, QStringLiteral("refused")));
        finishOutgoing(event.token, notAccepted());
        if (!self)
            return false;
        schedulePump();
        return true;
    }
    }
    return true;
}

void TlsLinkChannel::fail(const QString &why)
{
    qWarning().noquote() << "device link: closing the channel with" << m_description << "after" << why;
    shutDown(QStringLiteral("The connection broke off."), false);
}

void TlsLinkChannel::close()
{
    shutDown(QStringLiteral("The connection was closed."), true);
}

void TlsLinkChannel::shutDown(const QString &why, bool flush)
{
    if (m_closed)
        return;
    m_closed = true;
    QPointer<TlsLinkChannel> self(this);

    QStringList failed;
    for (auto &[token, incoming] : m_incoming) {
        if (incoming.file) {
            removePartial(incoming);
            failed.append(incoming.name);
        }
    }
    m_incoming.clear();
    QList<quint64> unfinished;
    for (const Outgoing &outgoing : m_outgoing)
        unfinished.append(outgoing.token);
    m_outgoing.clear();

    m_socket->disconnect(this);
    if (flush)
        m_socket->disconnectFromHost(); // what was written before still goes out
    else
        m_socket->abort();

    for (const QString &name : std::as_const(failed)) {
        emit resourceFailed(name, why);
        if (!self)
            return;
    }
    for (quint64 token : std::as_const(unfinished)) {
        emit resourceFinished(token, why);
        if (!self)
            return;
    }
    emit closed();
}

} // namespace pondry

#include "moc_TlsLinkChannel.cpp"
