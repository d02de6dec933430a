#include "PondryServices/HTTPUpload.h"

#include "PondryServices/HTTPResponseReader.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QMetaObject>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <vector>

namespace pondry {

namespace {

// Reads of this size keep the system calls few; a few blocks queued in the socket keep the
// connection busy while the next is read, and bound what an upload holds in memory. Small
// enough that a block is still in the processor's cache when the socket copies it out.
constexpr qint64 blockSize = 256 << 10;
constexpr qint64 queueLimit = 4 * blockSize;
// While the connection takes all it is given, sending goes on without a turn of the event
// loop, which is also where a reply is read; after this much it takes one, so that a refusal
// that came meanwhile ends the upload instead of the whole body going out behind it.
constexpr qint64 turnLimit = 4 * queueLimit;

// As the request line would name the resource for any other request of ours.
QByteArray requestTarget(QUrl url)
{
    QUrl::FormattingOptions format(QUrl::RemoveFragment | QUrl::RemoveUserInfo | QUrl::FullyEncoded
                                   | QUrl::RemoveScheme | QUrl::RemoveAuthority);
    if (url.path().isEmpty())
        url.setPath(QStringLiteral("/"));
    else
        format |= QUrl::NormalizePathSegments;
    return url.toEncoded(format);
}

QByteArray hostField(const QUrl &url)
{
    const QString host = url.host(QUrl::FullyDecoded);
    QHostAddress address;
    QByteArray out = address.setAddress(host) && address.protocol() == QAbstractSocket::IPv6Protocol
                         ? '[' + host.toLatin1() + ']'
                         : QUrl::toAce(host);
    if (url.port() != -1)
        out += ':' + QByteArray::number(url.port());
    return out;
}

bool isFieldName(const QByteArray &name)
{
    if (name.isEmpty())
        return false;
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                        || QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
        if (!ok)
            return false;
    }
    return true;
}

// A line break in a value would end the field and start another the caller never wrote.
bool isFieldValue(const QByteArray &value)
{
    return !value.contains('\r') && !value.contains('\n') && !value.contains('\0');
}

} // namespace

// Lives on the sending thread from start() on; talks to its owner only through report() and
// noteMoved(), which post to the owner's thread.
class HTTPUpload::Sender : public QObject
{
public:
    Sender(HTTPUpload *owner, QByteArray method, QUrl url, HTTPHeaders headers,
           std::unique_ptr<QIODevice> body, qint64 size, QString bodyName)
        : m_owner(owner), m_method(std::move(method)), m_url(std::move(url)), m_headers(std::move(headers)),
          m_body(std::move(body)), m_size(size), m_bodyName(std::move(bodyName)), m_reader(m_method == "HEAD")
    {
        m_body->setParent(this);
        m_blocks = dynamic_cast<HTTPBlockSource *>(m_body.get());
    }

    ~Sender() override
    {
        // The reader and the block go before the socket does; closing a connection still open
        // (the owner stopped us) can make the socket speak once more while it goes.
        if (m_socket) {
            m_socket->disconnect(this);
            m_socket->abort();
        }
    }

    void start();

private:
    void sendHead();
    void pump();
    void onWritten();
    void onReadable();
    void onError(QAbstractSocket::SocketError error);
    void take(QByteArrayView bytes);
    // The next block of the body, empty at its end, or nothing once done() has been called.
    std::optional<QByteArray> nextBlock();
    // One of m_buffers, blockSize bytes long, that no one else holds.
    QByteArray &freeBuffer();
    void replied();
    void noteMoved();
    void fail(const QString &why) { done(APIError::network(why)); }
    void done(HTTPResult result);

    qint64 queued() const
    {
        return m_socket->bytesToWrite() + (m_tls ? m_tls->encryptedBytesToWrite() : 0);
    }

    HTTPUpload *m_owner;
    QByteArray m_method;
    QUrl m_url;
    HTTPHeaders m_headers;
    std::unique_ptr<QIODevice> m_body;
    qint64 m_size;
    QString m_bodyName;
    std::unique_ptr<QTcpSocket> m_socket;
    QSslSocket *m_tls = nullptr;
    HTTPResponseReader m_reader;
    // The body's own blocks, when it makes them.
    HTTPBlockSource *m_blocks = nullptr;
    // Blocks read from the body, each written to the socket whole, which keeps it without
    // copying it until it is sent; one it has let go of is read into again.
    std::vector<QByteArray> m_buffers;
    qint64 m_headSize = 0;
    qint64 m_read = 0; // body bytes read so far
    bool m_done = false;
    bool m_pumping = false;
};

class HTTPUpload::Thread : public QThread
{
public:
    explicit Thread(std::unique_ptr<Sender> sender) : m_sender(std::move(sender))
    {
        m_sender->moveToThread(this);
    }
    Sender *sender() const { return m_sender.get(); }

protected:
    void run() override
    {
        m_sender->start();
        exec();
        // The socket and the body go on the thread they were used on.
        m_sender.reset();
    }

private:
    std::unique_ptr<Sender> m_sender;
};

void HTTPUpload::Sender::start()
{
    // The method goes into the request line as it is.
    if (!isFieldName(m_method))
        return fail(QStringLiteral("The request has a malformed method \u201c%1\u201d.")
                        .arg(QString::fromLatin1(m_method.left(64))));
    for (const auto &[name, value] : m_headers) {
        if (!isFieldName(name) || !isFieldValue(value))
            return fail(QStringLiteral("The request has a malformed header \u201c%1\u201d.")
                            .arg(QString::fromLatin1(name.left(64))));
    }
    const bool secure = m_url.scheme() == QLatin1String("https");
    if (secure && !QSslSocket::supportsSsl())
        return fail(QStringLiteral("TLS is not available."));

    if (secure) {
        m_tls = new QSslSocket;
        m_socket.reset(m_tls);
        connect(m_tls, &QSslSocket::encrypted, this, &Sender::sendHead);
        // The encrypted bytes are what leave; once they have, there is room for more.
        connect(m_tls, &QSslSocket::encryptedBytesWritten, this, [this] {
            noteMoved();
            pump();
        });
    } else {
        m_socket = std::make_unique<QTcpSocket>();
        connect(m_socket.get(), &QTcpSocket::connected, this, &Sender::sendHead);
    }
    connect(m_socket.get(), &QTcpSocket::bytesWritten, this, &Sender::onWritten);
    connect(m_socket.get(), &QTcpSocket::readyRead, this, &Sender::onReadable);
    connect(m_socket.get(), &QTcpSocket::errorOccurred, this, &Sender::onError);

    const quint16 port = quint16(m_url.port(secure ? 443 : 80));
    if (m_tls)
        m_tls->connectToHostEncrypted(m_url.host(), port);
    else
        m_socket->connectToHost(m_url.host(), port);
}

void HTTPUpload::Sender::sendHead()
{
    QByteArray head = m_method + ' ' + requestTarget(m_url) + " HTTP/1.1\r\n";
    const bool hasHost = std::any_of(m_headers.cbegin(), m_headers.cend(), [](const auto &h) {
        return h.first.compare("Host", Qt::CaseInsensitive) == 0;
    });
    if (!hasHost)
        head += "Host: " + hostField(m_url) + "\r\n";
    for (const auto &[name, value] : m_headers) {
        // The framing is ours: it has to match what is sent.
        const QByteArray lower = name.toLower();
        if (lower == "content-length" || lower == "transfer-encoding" || lower == "connection")
            continue;
        head += name + ": " + value + "\r\n";
    }
    head += "Content-Length: " + QByteArray::number(m_size) + "\r\nConnection: close\r\n\r\n";
    m_headSize = head.size();
    m_socket->write(head);
    pump();
}

QByteArray &HTTPUpload::Sender::freeBuffer()
{
    for (QByteArray &buffer : m_buffers) {
        if (buffer.isDetached()) {
            buffer.resize(blockSize);
            return buffer;
        }
    }
    // As many as the socket holds at once, and one more.
    m_buffers.push_back(QByteArray(blockSize, Qt::Uninitialized));
    return m_buffers.back();
}

std::optional<QByteArray> HTTPUpload::Sender::nextBlock()
{
    if (m_blocks) {
        std::optional<QByteArray> block = m_blocks->readBlock();
        if (!block) {
            done(APIError::file(HTTPBody::readFailure(m_bodyName, m_body->errorString())));
            return std::nullopt;
        }
        if (block->size() > m_size - m_read)
            block->truncate(m_size - m_read);
        return block;
    }
    QByteArray &buffer = freeBuffer();
    const qint64 got = m_body->read(buffer.data(), std::min<qint64>(buffer.size(), m_size - m_read));
    if (got < 0) {
        done(APIError::file(HTTPBody::readFailure(m_bodyName, m_body->errorString())));
        return std::nullopt;
    }
    buffer.truncate(got);
    return buffer;
}

void HTTPUpload::Sender::pump()
{
    // Flushing reports what it wrote, which comes back here.
    if (m_pumping)
        return;
    m_pumping = true;
    const qint64 readBefore = m_read;
    for (;;) {
        while (!m_done && m_headSize > 0 && m_read < m_size && queued() < queueLimit) {
            const std::optional<QByteArray> block = nextBlock();
            if (!block)
                break;
            if (block->isEmpty()) {
                done(APIError::file(
                    HTTPBody::readFailure(m_bodyName, QStringLiteral("it ended %1 bytes short").arg(m_size - m_read))));
                break;
            }
            // Handed over whole, the socket keeps the block itself rather than a copy of it.
            m_socket->write(*block);
            m_read += block->size();
        }
        if (m_done || m_headSize == 0)
            break;
        // Into the connection now, as much as it takes, rather than a block a turn of the
        // event loop: the other end has the most to read when this thread next gets to run.
        const bool wrote = m_socket->flush();
        if (m_done)
            break;
        // Within bytesWritten() a flush reports nothing of its own.
        if (wrote)
            noteMoved();
        if (m_read >= m_size || queued() > 0)
            break;
        if (m_read - readBefore >= turnLimit) {
            QMetaObject::invokeMethod(this, &Sender::pump, Qt::QueuedConnection);
            break;
        }
    }
    m_pumping = false;
}

void HTTPUpload::Sender::onWritten()
{
    noteMoved();
    pump();
}

void HTTPUpload::Sender::onReadable()
{
    take(m_socket->readAll());
}

void HTTPUpload::Sender::take(QByteArrayView bytes)
{
    if (m_done || bytes.isEmpty())
        return;
    noteMoved();
    switch (m_reader.feed(bytes)) {
    case HTTPResponseReader::State::reading:
        return;
    case HTTPResponseReader::State::malformed:
        return done(APIError::invalidResponse(QStringLiteral("not HTTP")));
    case HTTPResponseReader::State::tooLarge:
        return done(APIError::invalidResponse(QStringLiteral("The reply is too large.")));
    case HTTPResponseReader::State::complete:
        // A reply may come before the body is all sent (a refusal); it ends the request.
        return replied();
    }
}

void HTTPUpload::Sender::replied()
{
    HTTPResponse response;
    response.status = m_reader.status();
    response.headers = m_reader.headers();
    response.body = m_reader.body();
    response.url = m_url;
    done(std::move(response));
}

void HTTPUpload::Sender::onError(QAbstractSocket::SocketError error)
{
    if (m_done)
        return;
    take(m_socket->readAll());
    if (m_done)
        return;
    if (error == QAbstractSocket::RemoteHostClosedError
        && m_reader.closed() == HTTPResponseReader::State::complete)
        return replied();
    fail(m_socket->errorString());
}

void HTTPUpload::Sender::noteMoved()
{
    HTTPUpload *owner = m_owner;
    // What has left: all that was handed to the socket but what it still holds. (A flush from
    // within its own bytesWritten() reports nothing, so those reports cannot be added up.)
    const qint64 written = m_headSize + m_read - (m_socket ? queued() : 0);
    owner->m_sent.store(std::clamp<qint64>(written - m_headSize, 0, m_size));
    // One hand-over at a time: the owner reads the latest figure when it gets to it.
    if (owner->m_movePosted.exchange(true))
        return;
    QMetaObject::invokeMethod(
        owner,
        [owner] {
            owner->m_movePosted.store(false);
            emit owner->moved(owner->m_sent.load(), owner->m_size);
        },
        Qt::QueuedConnection);
}

void HTTPUpload::Sender::done(HTTPResult result)
{
    if (m_done)
        return;
    m_done = true;
    if (m_socket)
        m_socket->abort();
    HTTPUpload *owner = m_owner;
    QMetaObject::invokeMethod(
        owner, [owner, result = std::move(result)]() mutable { owner->report(std::move(result)); },
        Qt::QueuedConnection);
    QThread::currentThread()->quit();
}

HTTPUpload::HTTPUpload(QByteArray method, QUrl url, HTTPHeaders headers, std::unique_ptr<QIODevice> body,
                       qint64 size, QString bodyName, QObject *parent)
    : QObject(parent), m_size(size)
{
    m_thread = std::make_unique<Thread>(std::make_unique<Sender>(this, std::move(method), std::move(url),
                                                                 std::move(headers), std::move(body), size,
                                                                 std::move(bodyName)));
}

HTTPUpload::~HTTPUpload()
{
    stop();
}

void HTTPUpload::stop()
{
    m_thread->quit();
    m_thread->wait();
    // A figure or a result the thread posted before it stopped is no longer wanted.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
}

void HTTPUpload::start()
{
    m_thread->start();
}

void HTTPUpload::report(HTTPResult result)
{
    m_result = std::move(result);
    emit finished();
}

} // namespace pondry
