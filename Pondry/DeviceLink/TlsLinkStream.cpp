#include "Pondry/DeviceLink/TlsLinkStream.h"

#include "Pondry/DeviceLink/LinkFrame.h"
#include "Pondry/DeviceLink/LinkTransport.h"
#include "storage/PrivateFiles.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QScopedValueRollback>
#include <QSslSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <utility>

#include <sys/statvfs.h>

namespace pondry {

namespace {

using Kind = LinkFrameReader::Event::Kind;

constexpr qint64 kReadPiece = 256 * 1024;
// How long one turn of reading may keep the worker from the other channels.
constexpr qint64 kReadSliceMs = 20;
// A closed socket gets this long to hand over what was written before it goes.
constexpr int kFlushMs = 10000;

QString notAccepted()
{
    return QStringLiteral("The other device did not accept the file.");
}

QString noRoomThere()
{
    return QStringLiteral("The other device has no room for the file.");
}

// Why a file that stopped taking bytes did: no room, when its file system has less left than
// the rest of the resource. A short write reports no error of its own, so the free space says it.
bool outOfRoom(const QFile &file, qint64 stillToCome)
{
    if (file.error() == QFileDevice::ResourceError)
        return true;
    struct statvfs fs{};
    return file.handle() >= 0 && ::fstatvfs(file.handle(), &fs) == 0
           && qint64(fs.f_bavail) * qint64(fs.f_frsize) < std::max<qint64>(stillToCome, 1);
}

class LinkWorker final : public QThread
{
public:
    LinkWorker()
    {
        setObjectName(QStringLiteral("device link"));
        root->moveToThread(this);
    }
    QObject *root = new QObject;
};

LinkWorker *workerOf(const QObject *object)
{
    return dynamic_cast<LinkWorker *>(object->thread());
}

} // namespace

std::shared_ptr<QThread> TlsLinkStream::worker()
{
    static QMutex mutex;
    static std::weak_ptr<QThread> current;
    QMutexLocker lock(&mutex);
    if (auto running = current.lock())
        return running;
    auto *thread = new LinkWorker;
    thread->start();
    std::shared_ptr<QThread> made(thread, [](QThread *t) {
        auto *w = static_cast<LinkWorker *>(t);
        // What was posted to the thread runs (the last streams' ends and deletion), and the
        // sockets still flushing go with it, on the thread.
        QMetaObject::invokeMethod(w->root, [w] {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            delete w->root;
        }, Qt::BlockingQueuedConnection);
        w->quit();
        w->wait();
        delete w;
    });
    current = made;
    return made;
}

TlsLinkStream::Sink::~Sink()
{
    if (file)
        file->close();
}

TlsLinkStream::~TlsLinkStream()
{
    m_closed = true;
    closeFiles();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

TlsLinkStream::TlsLinkStream(QSslSocket *socket, std::shared_ptr<Shared> shared)
    : m_shared(std::move(shared))
    , m_socket(socket)
{
    m_socket->setParent(this);
    m_reader.setMessageLimit(unprovenMessageLimit);
}

void TlsLinkStream::attach()
{
    m_socket->setReadBufferSize(readBound);

    connect(m_socket, &QSslSocket::readyRead, this, &TlsLinkStream::readAvailable);
    // Not at once: the socket reports plain bytes written while their encrypted form is still on
    // its way to the network buffer, where the queue's size would not yet count it.
    connect(m_socket, &QSslSocket::bytesWritten, this, &TlsLinkStream::schedulePump);
    connect(m_socket, &QSslSocket::encryptedBytesWritten, this, &TlsLinkStream::schedulePump);
    connect(m_socket, &QSslSocket::disconnected, this, &TlsLinkStream::peerGone);
    connect(m_socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            return; // "disconnected" follows, after the last bytes are read
        end(m_socket->errorString());
    });
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return peerGone();
    // Bytes that came with the end of the handshake raise no new readyRead.
    readAvailable();
    schedulePump();
}

void TlsLinkStream::peerGone()
{
    if (m_closed || !m_socket)
        return;
    // What came before the end is still read, once the engine has answered what it is asked.
    m_backlog.append(m_socket->readAll());
    m_goneWhy = QStringLiteral("The other device closed the connection.");
    QSslSocket *socket = std::exchange(m_socket, nullptr);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    m_shared->queuedBytes = 0;
    readFor(-1);
}

void TlsLinkStream::updateQueued()
{
    m_shared->queuedBytes = m_socket ? m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite() : 0;
}

void TlsLinkStream::write(const QByteArray &bytes)
{
    if (!m_closed && m_socket)
        m_socket->write(bytes);
}

void TlsLinkStream::sendFrame(const QByteArray &frame)
{
    m_shared->postedBytes -= frame.size();
    write(frame);
    updateQueued();
}

void TlsLinkStream::sendResource(quint64 token, const QString &path, const QString &name)
{
    if (m_closed)
        return;
    Outgoing outgoing;
    outgoing.token = token;
    outgoing.path = path;
    outgoing.name = name;
    m_outgoing.push_back(std::move(outgoing));
    schedulePump();
}

TlsLinkStream::Outgoing *TlsLinkStream::current()
{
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
            // Opened without waiting and checked after opening: a pipe swapped in for the file
            // since the look above cannot hold the connection's one thread either.
            it->file = std::make_unique<QFile>(it->path);
            if (!PrivateFiles::openRegularForReading(*it->file, &error))
                it->file.reset();
        }
        if (!error.isEmpty()) {
            const quint64 token = it->token;
            m_outgoing.erase(it);
            emit resourceFinished(token, error);
            continue;
        }
        it->size = it->file->size();
        it->streaming = true;
        Outgoing *outgoing = &*it;
        write(LinkFrame::resourceHeader(outgoing->token, outgoing->size, outgoing->name));
        return m_closed ? nullptr : outgoing;
    }
    return nullptr;
}

void TlsLinkStream::schedulePump()
{
    if (std::exchange(m_pumpScheduled, true))
        return;
    QMetaObject::invokeMethod(this, &TlsLinkStream::pump, Qt::QueuedConnection);
}

void TlsLinkStream::pump()
{
    m_pumpScheduled = false;
    while (!m_closed && m_socket) {
        updateQueued();
        if (m_shared->queuedBytes >= writeBound)
            return;
        Outgoing *outgoing = current();
        if (!outgoing)
            break;
        const qint64 left = outgoing->size - outgoing->sent;
        if (left == 0) {
            outgoing->ended = true;
            outgoing->file.reset();
            write(LinkFrame::resourceEnd(outgoing->token));
            continue;
        }
        const qsizetype size = qsizetype(qMin<qint64>(left, LinkFrame::maxChunk));
        QByteArray frame = LinkFrame::resourceChunk(outgoing->token, size);
        if (outgoing->file->read(frame.data() + LinkFrame::chunkBodyOffset, size) != size) {
            // Shrunk or unreadable since it was announced: the receiver must not keep a part.
            const quint64 token = outgoing->token;
            write(LinkFrame::resourceAbort(token, QStringLiteral("The file could not be read.")));
            finishOutgoing(token, QStringLiteral("The file could not be read to its end."));
            continue;
        }
        outgoing->sent += size;
        write(frame);
    }
    updateQueued();
}

void TlsLinkStream::finishOutgoing(quint64 token, const QString &error)
{
    auto it = std::find_if(m_outgoing.begin(), m_outgoing.end(), [&](const Outgoing &o) { return o.token == token; });
    if (it == m_outgoing.end())
        return;
    m_outgoing.erase(it);
    emit resourceFinished(token, error);
}

void TlsLinkStream::readAvailable()
{
    readFor(kReadSliceMs);
}

bool TlsLinkStream::nextInput()
{
    if (!m_view.isEmpty())
        return true;
    // The backlog came out of the socket before anything still in it.
    if (!m_backlog.isEmpty())
        m_input = std::exchange(m_backlog, {});
    else if (m_socket && m_socket->bytesAvailable() > 0)
        m_input = m_socket->read(kReadPiece);
    else
        m_input.clear();
    m_view = m_input;
    return !m_view.isEmpty();
}

void TlsLinkStream::readFor(qint64 sliceMs)
{
    // The socket may report more bytes from inside a read: the outer call reads them next.
    if (m_reading)
        return;
    const QScopedValueRollback reading(m_reading, true);
    QElapsedTimer slice;
    slice.start();
    while (!m_closed && m_wait == Wait::none && nextInput()) {
        // A fast sender keeps bytes coming: the other channels get their turn between slices,
        // and what is buffered already raises no new readyRead, so the next slice is asked for
        // here.
        if (sliceMs >= 0 && slice.elapsed() >= sliceMs) {
            if (!std::exchange(m_readScheduled, true)) {
                QMetaObject::invokeMethod(this, [this] {
                    m_readScheduled = false;
                    readAvailable();
                }, Qt::QueuedConnection);
            }
            return;
        }
        while (!m_closed && m_wait == Wait::none && !m_view.isEmpty()) {
            const LinkFrameReader::Event event = m_reader.next(m_view);
            if (event.kind == Kind::none)
                break;
            if (event.kind != Kind::error && event.kind != Kind::chunk)
                m_shared->readFrame = true;
            handle(event);
        }
    }
    if (!m_closed && m_wait == Wait::none && !m_socket && m_view.isEmpty() && m_backlog.isEmpty())
        end(m_goneWhy);
}

void TlsLinkStream::dropIncoming(quint64 token, const QString &reason, const QString &error, bool midway)
{
    auto it = m_incoming.find(token);
    if (it == m_incoming.end())
        return;
    const bool accepted = bool(it->second.file);
    if (accepted) {
        it->second.file->close();
        it->second.file.reset();
    }
    // The sender is still sending: the entry stays, as a refused one does, so that the rest of
    // the body and its end are dropped and the channel goes on.
    if (!midway)
        m_incoming.erase(it);
    if (!accepted)
        return;
    if (!reason.isEmpty())
        write(LinkFrame::resourceRefused(token, reason));
    emit incomingFailed(token, error);
}

void TlsLinkStream::dropUnwritten(quint64 token, qint64 stillToCome, bool midway)
{
    auto it = m_incoming.find(token);
    if (it == m_incoming.end() || !it->second.file)
        return;
    const QFile &file = *it->second.file;
    if (outOfRoom(file, stillToCome))
        return dropIncoming(token, QString::fromLatin1(LinkFrame::noRoomReason), LinkChannel::noRoomError(), midway);
    const QString error = file.errorString();
    dropIncoming(token, QStringLiteral("not written"), error, midway);
}

void TlsLinkStream::resume()
{
    if (m_wait != Wait::message || m_closed)
        return;
    m_wait = Wait::none;
    readFor(kReadSliceMs);
}

void TlsLinkStream::setAuthenticated()
{
    m_authenticated = true;
    m_reader.setMessageLimit(LinkFrame::maxMessage);
}

void TlsLinkStream::answer(quint64 token, const std::shared_ptr<Sink> &sink)
{
    if (m_closed)
        return;
    auto it = m_incoming.find(token);
    if (it != m_incoming.end()) {
        if (sink && sink->file)
            it->second.file = std::move(sink->file);
        else if (sink && sink->noRoom)
            write(LinkFrame::resourceRefused(token, QString::fromLatin1(LinkFrame::noRoomReason)));
        else
            write(LinkFrame::resourceRefused(token, QStringLiteral("refused")));
    }
    if (m_wait == Wait::answer)
        m_wait = Wait::none;
    readFor(kReadSliceMs);
}

void TlsLinkStream::confirm(quint64 token)
{
    write(LinkFrame::resourceDone(token));
    updateQueued();
}

void TlsLinkStream::handle(const LinkFrameReader::Event &event)
{
    switch (event.kind) {
    case Kind::none:
        return;
    case Kind::error:
        fail(event.text);
        return;
    case Kind::message:
        emit messageReceived(event.message);
        if (!m_authenticated)
            m_wait = Wait::message;
        return;
    case Kind::resourceHeader:
        if (m_incoming.count(event.token))
            return fail(QStringLiteral("a resource announced twice"));
        if (m_incoming.size() >= size_t(maxIncoming))
            return fail(QStringLiteral("too many resources at once"));
        m_incoming.emplace(event.token, Incoming{event.size, 0, nullptr});
        m_wait = Wait::answer;
        emit resourceOffered(event.token, event.text, event.size);
        return;
    case Kind::chunk: {
        auto it = m_incoming.find(event.token);
        if (it == m_incoming.end())
            return fail(QStringLiteral("bytes of a resource never announced"));
        Incoming &incoming = it->second;
        if (incoming.received + event.body.size() > incoming.size)
            return fail(QStringLiteral("more bytes than the resource announced"));
        const qint64 stillToCome = incoming.size - incoming.received;
        incoming.received += event.body.size();
        if (incoming.file && incoming.file->write(event.body.data(), event.body.size()) != event.body.size())
            dropUnwritten(event.token, stillToCome, true);
        return;
    }
    case Kind::resourceEnd: {
        auto it = m_incoming.find(event.token);
        if (it == m_incoming.end())
            return fail(QStringLiteral("the end of a resource never announced"));
        Incoming &incoming = it->second;
        if (!incoming.file) {
            m_incoming.erase(it);
            return;
        }
        if (incoming.received != incoming.size)
            return dropIncoming(event.token, QStringLiteral("incomplete"), QStringLiteral("The file arrived incomplete."), false);
        if (!incoming.file->flush())
            return dropUnwritten(event.token, incoming.file->bytesToWrite(), false);
        incoming.file->close();
        m_incoming.erase(it);
        // "done" goes out once the engine has taken the file.
        emit incomingComplete(event.token);
        return;
    }
    case Kind::resourceAbort:
        if (m_incoming.count(event.token))
            dropIncoming(event.token, QString(), QStringLiteral("The other device stopped sending the file."), false);
        return;
    case Kind::resourceDone: {
        auto it = std::find_if(m_outgoing.begin(), m_outgoing.end(), [&](const Outgoing &o) { return o.token == event.token; });
        if (it == m_outgoing.end())
            return;
        if (!it->ended)
            return fail(QStringLiteral("a resource confirmed before all of it was sent"));
        finishOutgoing(event.token, QString());
        return;
    }
    case Kind::resourceRefused: {
        auto it = std::find_if(m_outgoing.begin(), m_outgoing.end(), [&](const Outgoing &o) { return o.token == event.token; });
        if (it == m_outgoing.end())
            return;
        // The receiver drops the body's bytes until this tells it the resource is over.
        if (!it->ended)
            write(LinkFrame::resourceAbort(event.token, QStringLiteral("refused")));
        // An older receiver gives no reason this side knows: it did not accept the file.
        finishOutgoing(event.token, event.text == QLatin1String(LinkFrame::noRoomReason) ? noRoomThere() : notAccepted());
        schedulePump();
        return;
    }
    }
}

void TlsLinkStream::fail(const QString &why)
{
    qWarning().noquote() << "device link: closing a channel after" << why;
    end(QStringLiteral("The connection broke off."));
}

void TlsLinkStream::closeFiles()
{
    for (auto &[token, incoming] : m_incoming) {
        if (incoming.file)
            incoming.file->close();
    }
    m_incoming.clear();
    m_outgoing.clear();
}

void TlsLinkStream::end(const QString &why)
{
    if (std::exchange(m_closed, true))
        return;
    closeFiles();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    m_shared->queuedBytes = 0;
    emit ended(why);
}

void TlsLinkStream::shutDown(bool flush)
{
    if (std::exchange(m_closed, true))
        return;
    closeFiles();
    m_shared->queuedBytes = 0;
    if (!m_socket)
        return;
    QSslSocket *socket = std::exchange(m_socket, nullptr);
    socket->disconnect(this);
    if (!flush || socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // What was written before still goes out: the socket outlives this stream until it has
    // handed it over, or for a bounded time.
    if (LinkWorker *worker = workerOf(this))
        socket->setParent(worker->root);
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QAbstractSocket::errorOccurred, socket, &QObject::deleteLater);
    QTimer::singleShot(kFlushMs, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
}

} // namespace pondry

#include "moc_TlsLinkStream.cpp"
