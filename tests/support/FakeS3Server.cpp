#include "support/FakeS3Server.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUuid>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace pondry::test {

namespace {

constexpr qint64 maxPresignSeconds = 604800;
constexpr qint64 maxSkewSeconds = 15 * 60;
constexpr char streamingPayload[] = "STREAMING-AWS4-HMAC-SHA256-PAYLOAD";
constexpr qint64 minChunkSize = 8192;
// A chunk header is "hex;chunk-signature=<64 hex>"; anything much longer is no header.
constexpr qint64 maxChunkLine = 256;

QByteArray sha256Hex(const QByteArray &bytes)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.constData(), size_t(bytes.size()), out, &n, EVP_sha256(), nullptr);
    return QByteArray(reinterpret_cast<char *>(out), int(n)).toHex();
}

QByteArray hmacSha256(const QByteArray &key, const QByteArray &data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    HMAC(EVP_sha256(), key.constData(), key.size(),
         reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()), out, &n);
    return QByteArray(reinterpret_cast<char *>(out), int(n));
}

// S3's encoding: RFC 3986 unreserved characters stay, everything else is %XX in upper case;
// "/" stays in paths.
QByteArray awsEncode(const QByteArray &raw, bool path)
{
    QByteArray out;
    for (unsigned char c : raw) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                          || c == '-' || c == '_' || c == '.' || c == '~' || (path && c == '/');
        if (keep)
            out += char(c);
        else
            out += '%' + QByteArray::number(c, 16).rightJustified(2, '0').toUpper();
    }
    return out;
}

QByteArray xmlEscaped(const QByteArray &text)
{
    return QString::fromUtf8(text).toHtmlEscaped().toUtf8();
}

QByteArray foldBlanks(const QByteArray &value)
{
    return value.simplified(); // trims and folds every run of blanks to one space
}

QList<std::pair<QByteArray, QByteArray>> splitQuery(const QByteArray &query)
{
    QList<std::pair<QByteArray, QByteArray>> items;
    if (query.isEmpty())
        return items;
    for (const QByteArray &part : query.split('&')) {
        const int eq = part.indexOf('=');
        const QByteArray name = eq < 0 ? part : part.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
        items.append({QByteArray::fromPercentEncoding(name), QByteArray::fromPercentEncoding(value)});
    }
    return items;
}

QByteArray canonicalQuery(const QList<std::pair<QByteArray, QByteArray>> &items,
                          const QByteArray &skip = {})
{
    QList<std::pair<QByteArray, QByteArray>> encoded;
    for (const auto &[name, value] : items) {
        if (name != skip)
            encoded.append({awsEncode(name, false), awsEncode(value, false)});
    }
    std::sort(encoded.begin(), encoded.end());
    QByteArray out;
    for (const auto &[name, value] : encoded)
        out += (out.isEmpty() ? "" : "&") + name + '=' + value;
    return out;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

QDateTime parseAmzDate(const QByteArray &text)
{
    QDateTime date = QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    date.setTimeSpec(Qt::UTC);
    return date;
}

const QList<QByteArray> cannedAcls{"private", "public-read", "public-read-write", "authenticated-read",
                                    "aws-exec-read", "bucket-owner-read", "bucket-owner-full-control"};

} // namespace

struct FakeS3Server::Connection
{
    QByteArray buffer;
    bool headParsed = false;
    bool chunked = false;
    QByteArray method;
    QByteArray target;
    QList<std::pair<QByteArray, QByteArray>> headers;
    qint64 contentLength = 0;
    qint64 received = 0;
    EVP_MD_CTX *hash = nullptr;
    QByteArray body;
    std::unique_ptr<QFile> bodyFile;
    QByteArray bodyHash;
    bool discarding = false; // answered already: the rest of the body is dropped

    // A body in signed chunks.
    enum class ChunkPart { header, data, end };
    bool streaming = false;
    ChunkPart part = ChunkPart::header;
    QByteArray line;
    qint64 chunkSize = 0;
    qint64 chunkLeft = 0;
    QByteArray chunkSignature;
    EVP_MD_CTX *chunkHash = nullptr;
    QByteArray key;
    QByteArray chunkPrefix; // algorithm, date and scope
    QByteArray previousSignature;
    qint64 decodedLength = 0;
    qint64 decoded = 0;
    bool shortChunk = false; // a chunk under the least size came: only the empty one may follow
    bool lastChunk = false;

    ~Connection()
    {
        if (hash)
            EVP_MD_CTX_free(hash);
        if (chunkHash)
            EVP_MD_CTX_free(chunkHash);
        dropBody(); // a connection closed part-way leaves nothing behind
    }
    void dropBody()
    {
        if (bodyFile)
            bodyFile->remove();
        bodyFile.reset();
        body.clear();
    }
    void store(const char *data, qint64 size)
    {
        // A body in chunks is hashed chunk by chunk instead.
        if (!streaming)
            EVP_DigestUpdate(hash, data, size_t(size));
        if (bodyFile)
            bodyFile->write(data, size);
        else
            body.append(data, size);
    }
    QByteArray header(const QByteArray &name) const
    {
        QByteArray joined;
        bool found = false;
        for (const auto &[n, v] : headers) {
            if (n.toLower() == name) {
                joined += (found ? "," : "") + foldBlanks(v);
                found = true;
            }
        }
        return joined;
    }
    // As sent, for what S3 keeps and hands back unchanged.
    QByteArray rawHeader(const QByteArray &name) const
    {
        for (const auto &[n, v] : headers) {
            if (n.toLower() == name)
                return v;
        }
        return {};
    }
    bool hasHeader(const QByteArray &name) const
    {
        return std::any_of(headers.begin(), headers.end(),
                           [&](const auto &h) { return h.first.toLower() == name; });
    }
    QByteArray path() const { return target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')); }
    QByteArray query() const { return target.indexOf('?') < 0 ? QByteArray() : target.mid(target.indexOf('?') + 1); }
};

QByteArray FakeS3Server::Request::header(const QByteArray &name) const
{
    for (const auto &[n, v] : headers) {
        if (n.toLower() == name.toLower())
            return v;
    }
    return {};
}

FakeS3Server::FakeS3Server(QString accessKey, QString secretKey, QString region, QObject *parent)
    : QObject(parent), m_accessKey(std::move(accessKey)), m_secretKey(std::move(secretKey)),
      m_region(std::move(region)), m_server(new QTcpServer(this)),
      m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    connect(m_server, &QTcpServer::newConnection, this, &FakeS3Server::onNewConnection);
}

FakeS3Server::~FakeS3Server() = default;

bool FakeS3Server::listen()
{
    return m_server->listen(QHostAddress::LocalHost, 0);
}

QUrl FakeS3Server::endpoint() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server->serverPort()));
}

void FakeS3Server::addBucket(const QString &bucket)
{
    m_buckets[bucket];
}

std::optional<FakeS3Server::Object> FakeS3Server::object(const QString &bucket, const QString &key) const
{
    const auto b = m_buckets.constFind(bucket);
    if (b == m_buckets.constEnd() || !b->contains(key))
        return std::nullopt;
    return b->value(key);
}

void FakeS3Server::putObject(const QString &bucket, const QString &key, Object object)
{
    m_buckets[bucket][key] = std::move(object);
}

int FakeS3Server::objectCount() const
{
    int n = 0;
    for (const auto &bucket : m_buckets)
        n += bucket.size();
    return n;
}

void FakeS3Server::storeBodiesIn(const QString &folder)
{
    m_bodyFolder = folder;
}

void FakeS3Server::failNext(int status, const QByteArray &code, const QByteArray &message,
                            const QByteArray &method)
{
    m_injected.append(Injected{method, status, code, message, {}, false});
}

void FakeS3Server::answerNext(int status, const QByteArray &body, const QByteArray &method)
{
    m_injected.append(Injected{method, status, {}, {}, body, true});
}

void FakeS3Server::refuseSignedChunks(int status, const QByteArray &code, const QByteArray &message,
                                      const QByteArray &extra)
{
    m_chunkRefusal = AuthFailure{status, code, message, extra};
}

void FakeS3Server::setStalled(bool stalled)
{
    m_stalled = stalled;
    if (!stalled) {
        for (QTcpSocket *socket : std::as_const(m_held))
            socket->disconnectFromHost();
        m_held.clear();
    }
}

void FakeS3Server::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        m_connections.insert(socket, std::make_shared<Connection>());
        // Bounded, so that a fast sender waits on the connection rather than filling memory.
        socket->setReadBufferSize(4 << 20);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            m_held.removeAll(socket);
            socket->deleteLater();
        });
    }
}

bool FakeS3Server::parseHead(Connection &c)
{
    const int end = c.buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    const QList<QByteArray> lines = c.buffer.left(end).split('\n');
    c.buffer.remove(0, end + 4);
    const QList<QByteArray> requestLine = lines.front().trimmed().split(' ');
    c.method = requestLine.value(0);
    c.target = requestLine.value(1);
    c.headers.clear();
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0)
            c.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    c.chunked = c.header("transfer-encoding").toLower().contains("chunked");
    c.contentLength = c.hasHeader("content-length") ? c.header("content-length").toLongLong() : 0;
    c.received = 0;
    c.body.clear();
    c.bodyFile.reset();
    c.discarding = false;
    c.streaming = c.header("x-amz-content-sha256") == streamingPayload;
    if (!c.hash)
        c.hash = EVP_MD_CTX_new();
    EVP_DigestInit_ex(c.hash, EVP_sha256(), nullptr);
    if (!m_bodyFolder.isEmpty() && c.contentLength > 0) {
        c.bodyFile = std::make_unique<QFile>(QDir(m_bodyFolder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces)));
        c.bodyFile->open(QIODevice::WriteOnly);
    }
    c.headParsed = true;
    return true;
}

void FakeS3Server::onReadyRead(QTcpSocket *socket)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    const std::shared_ptr<Connection> keep = *it;
    Connection &c = *keep;
    for (;;) {
        if (c.discarding) {
            socket->readAll();
            c.buffer.clear();
            return;
        }
        if (!c.headParsed) {
            if (!parseHead(c)) {
                if (socket->bytesAvailable() == 0)
                    return;
                c.buffer += socket->read(64 * 1024);
                continue;
            }
            if (c.streaming) {
                if (const auto failure = beginChunks(c))
                    return rejectBody(socket, c, failure->status, failure->code, failure->message, failure->extra);
            }
        }
        if (c.chunked) {
            // S3 takes no chunked bodies without its own aws-chunked signing.
            Request request{c.method, c.target, c.headers, 0, 0, {}};
            respondError(socket, request, 501, "NotImplemented",
                         "A header you provided implies functionality that is not implemented");
            socket->disconnectFromHost();
            return;
        }
        // What came with the head first, then straight from the socket: a gigabyte body is
        // copied no more than it must be.
        const qint64 left = c.contentLength - c.received;
        const char *data = nullptr;
        qint64 size = 0;
        if (!c.buffer.isEmpty()) {
            data = c.buffer.constData();
            size = std::min<qint64>(left, c.buffer.size());
        } else if (left > 0) {
            if (m_block.isEmpty())
                m_block.resize(1 << 20);
            size = socket->read(m_block.data(), std::min<qint64>(left, m_block.size()));
            if (size <= 0)
                return;
            data = m_block.constData();
        }
        if (size > 0) {
            if (c.streaming) {
                if (const auto failure = takeChunks(c, data, size))
                    return rejectBody(socket, c, failure->status, failure->code, failure->message, failure->extra);
            } else {
                c.store(data, size);
            }
            if (data == c.buffer.constData())
                c.buffer.remove(0, size);
            c.received += size;
        }
        if (c.received < c.contentLength)
            continue;
        if (c.streaming && (!c.lastChunk || c.part != Connection::ChunkPart::header || !c.line.isEmpty()
                            || c.decoded != c.decodedLength))
            return rejectBody(socket, c, 400, "IncompleteBody", "The request body terminated unexpectedly");
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        EVP_DigestFinal_ex(c.hash, digest, &n);
        // Stands for the body in the ETag; the last chunk signature covers a body in chunks.
        c.bodyHash = c.streaming ? c.previousSignature : QByteArray(reinterpret_cast<char *>(digest), int(n)).toHex();
        c.headParsed = false;
        finishRequest(socket, c);
        if (!m_connections.contains(socket))
            return;
    }
}

void FakeS3Server::rejectBody(QTcpSocket *socket, Connection &c, int status, const QByteArray &code,
                              const QByteArray &message, const QByteArray &extra)
{
    Request request{c.method, c.target, c.headers, c.received, 0, {}};
    c.dropBody();
    c.discarding = true;
    c.buffer.clear();
    respondError(socket, request, status, code, message, extra);
}

QByteArray FakeS3Server::signingKey(const QByteArray &dateStamp) const
{
    QByteArray key = hmacSha256("AWS4" + m_secretKey.toUtf8(), dateStamp);
    key = hmacSha256(key, m_region.toUtf8());
    key = hmacSha256(key, "s3");
    return hmacSha256(key, "aws4_request");
}

std::optional<FakeS3Server::AuthFailure> FakeS3Server::beginChunks(Connection &c) const
{
    if (m_chunkRefusal)
        return m_chunkRefusal;
    if (c.method != "PUT")
        return AuthFailure{501, "NotImplemented", "A header you provided implies functionality that is not implemented",
                           "<Header>x-amz-content-sha256</Header>"};
    if (!c.hasHeader("content-length"))
        return AuthFailure{411, "MissingContentLength", "You must provide the Content-Length HTTP header.", {}};
    bool ok = false;
    c.decodedLength = c.header("x-amz-decoded-content-length").toLongLong(&ok);
    if (!ok || c.decodedLength < 0)
        return AuthFailure{411, "MissingContentLength",
                           "You must provide the x-amz-decoded-content-length HTTP header with a body in chunks.", {}};
    if (!c.hasHeader("authorization"))
        return AuthFailure{403, "AccessDenied", "Access Denied", {}};
    if (const auto failure = checkHeaderAuth(c))
        return failure;

    // The seed: the signature of the headers, checked just now.
    const QByteArray authorization = c.header("authorization");
    const int at = authorization.indexOf("Signature=");
    c.previousSignature = authorization.mid(at + 10).split(',').front().trimmed();
    const QByteArray amzDate = c.header("x-amz-date");
    const QByteArray scope = amzDate.left(8) + '/' + m_region.toUtf8() + "/s3/aws4_request";
    c.key = signingKey(amzDate.left(8));
    c.chunkPrefix = "AWS4-HMAC-SHA256-PAYLOAD\n" + amzDate + '\n' + scope + '\n';
    c.part = Connection::ChunkPart::header;
    c.line.clear();
    c.decoded = 0;
    c.shortChunk = false;
    c.lastChunk = false;
    if (!c.chunkHash)
        c.chunkHash = EVP_MD_CTX_new();
    return std::nullopt;
}

std::optional<FakeS3Server::AuthFailure> FakeS3Server::takeChunks(Connection &c, const char *data, qint64 size) const
{
    const AuthFailure broken{400, "IncompleteBody", "The request body terminated unexpectedly", {}};
    qint64 at = 0;
    while (at < size) {
        switch (c.part) {
        case Connection::ChunkPart::header: {
            if (c.lastChunk)
                return broken; // bytes after the closing chunk
            const char *end = static_cast<const char *>(std::memchr(data + at, '\n', size_t(size - at)));
            const qint64 n = end ? end - (data + at) + 1 : size - at;
            c.line.append(data + at, n);
            at += n;
            if (c.line.size() > maxChunkLine)
                return broken;
            if (!end)
                break;
            if (!c.line.endsWith("\r\n"))
                return broken;
            const QByteArray line = c.line.chopped(2);
            c.line.clear();
            const int semicolon = line.indexOf(';');
            bool ok = false;
            const qint64 chunkSize = semicolon > 0 && semicolon <= 16 ? line.left(semicolon).toLongLong(&ok, 16) : -1;
            const QByteArray prefix = ";chunk-signature=";
            if (!ok || chunkSize < 0 || line.mid(semicolon, prefix.size()) != prefix)
                return broken;
            c.chunkSignature = line.mid(semicolon + prefix.size());
            if (c.chunkSignature.size() != 64)
                return broken;
            if (chunkSize > 0 && c.shortChunk)
                return AuthFailure{400, "InvalidChunkSizeError",
                                   "Only the last chunk is allowed to have a size less than 8192 bytes", {}};
            if (c.decoded + chunkSize > c.decodedLength)
                return broken;
            c.shortChunk = chunkSize < minChunkSize;
            c.chunkSize = chunkSize;
            c.chunkLeft = chunkSize;
            EVP_DigestInit_ex(c.chunkHash, EVP_sha256(), nullptr);
            c.part = chunkSize > 0 ? Connection::ChunkPart::data : Connection::ChunkPart::end;
            break;
        }
        case Connection::ChunkPart::data: {
            const qint64 n = std::min(c.chunkLeft, size - at);
            EVP_DigestUpdate(c.chunkHash, data + at, size_t(n));
            c.store(data + at, n);
            c.chunkLeft -= n;
            c.decoded += n;
            at += n;
            if (c.chunkLeft == 0)
                c.part = Connection::ChunkPart::end;
            break;
        }
        case Connection::ChunkPart::end: {
            const qint64 n = std::min<qint64>(2 - c.line.size(), size - at);
            c.line.append(data + at, n);
            at += n;
            if (c.line.size() < 2)
                break;
            if (c.line != "\r\n")
                return broken;
            c.line.clear();
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            EVP_DigestFinal_ex(c.chunkHash, digest, &length);
            const QByteArray stringToSign = c.chunkPrefix + c.previousSignature + '\n' + sha256Hex({}) + '\n'
                                            + QByteArray(reinterpret_cast<char *>(digest), int(length)).toHex();
            if (hmacSha256(c.key, stringToSign).toHex() != c.chunkSignature)
                return AuthFailure{403, "SignatureDoesNotMatch",
                                   "The request signature we calculated does not match the signature you provided. "
                                   "Check your key and signing method.",
                                   "<StringToSign>" + xmlEscaped(stringToSign) + "</StringToSign>"};
            c.previousSignature = c.chunkSignature;
            c.lastChunk = c.chunkSize == 0;
            c.part = Connection::ChunkPart::header;
            break;
        }
        }
    }
    return std::nullopt;
}

void FakeS3Server::respond(QTcpSocket *socket, Request &request, int status, const QByteArray &body,
                           const QList<std::pair<QByteArray, QByteArray>> &headers)
{
    request.status = status;
    m_requests.append(request);
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    head += "x-amz-request-id: " + QUuid::createUuid().toByteArray(QUuid::Id128).left(16).toUpper() + "\r\n";
    for (const auto &[name, value] : headers)
        head += name + ": " + value + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    socket->write(head + body);
    emit requestReceived();
}

void FakeS3Server::respondError(QTcpSocket *socket, Request &request, int status, const QByteArray &code,
                                const QByteArray &message, const QByteArray &extra)
{
    request.errorCode = code;
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" + code + "</Code><Message>"
                            + xmlEscaped(message) + "</Message>" + extra + "<RequestId>4442587FB7D0A2F9</RequestId></Error>";
    respond(socket, request, status, body, {{"Content-Type", "application/xml"}});
}

QByteArray FakeS3Server::signatureFor(const QByteArray &stringToSign, const QByteArray &dateStamp) const
{
    return hmacSha256(signingKey(dateStamp), stringToSign).toHex();
}

std::optional<FakeS3Server::AuthFailure> FakeS3Server::checkAuth(const Connection &c, bool &anonymous) const
{
    anonymous = false;
    if (c.hasHeader("authorization"))
        return checkHeaderAuth(c);
    for (const auto &[name, value] : splitQuery(c.query())) {
        if (name.startsWith("X-Amz-"))
            return checkPresigned(c);
    }
    anonymous = true;
    return std::nullopt;
}

std::optional<FakeS3Server::AuthFailure> FakeS3Server::checkHeaderAuth(const Connection &c) const
{
    const QByteArray authorization = c.header("authorization");
    const QByteArray prefix = "AWS4-HMAC-SHA256 ";
    if (!authorization.startsWith(prefix))
        return AuthFailure{400, "InvalidArgument", "Unsupported Authorization Type", {}};
    std::map<QByteArray, QByteArray> parts;
    for (const QByteArray &part : authorization.mid(prefix.size()).split(',')) {
        const QByteArray p = part.trimmed();
        const int eq = p.indexOf('=');
        if (eq > 0)
            parts[p.left(eq)] = p.mid(eq + 1);
    }
    if (!parts.count("Credential") || !parts.count("SignedHeaders") || !parts.count("Signature"))
        return AuthFailure{400, "AuthorizationHeaderMalformed", "The authorization header is malformed", {}};
    const QList<QByteArray> credential = parts["Credential"].split('/');
    if (credential.size() != 5 || credential[4] != "aws4_request" || credential[3] != "s3")
        return AuthFailure{400, "AuthorizationHeaderMalformed", "The authorization header is malformed; the Credential is mal-formed", {}};
    if (credential[0] != m_accessKey.toUtf8())
        return AuthFailure{403, "InvalidAccessKeyId", "The AWS Access Key Id you provided does not exist in our records.", {}};
    if (credential[2] != m_region.toUtf8())
        return AuthFailure{400, "AuthorizationHeaderMalformed",
                           "The authorization header is malformed; the region '" + credential[2] + "' is wrong; expecting '" + m_region.toUtf8() + "'", {}};

    const QByteArray amzDate = c.header("x-amz-date");
    const QDateTime date = parseAmzDate(amzDate);
    if (!date.isValid())
        return AuthFailure{403, "AccessDenied", "AWS authentication requires a valid Date or x-amz-date header", {}};
    if (credential[1] != amzDate.left(8))
        return AuthFailure{400, "AuthorizationHeaderMalformed", "Invalid credential date. Date is not the same as X-Amz-Date.", {}};
    if (std::abs(date.secsTo(m_clock())) > maxSkewSeconds)
        return AuthFailure{403, "RequestTimeTooSkewed", "The difference between the request time and the current time is too large.", {}};

    const QByteArray payloadHash = c.header("x-amz-content-sha256");
    if (payloadHash.isEmpty())
        return AuthFailure{400, "InvalidRequest", "Missing required header for this request: x-amz-content-sha256", {}};
    if (!c.streaming && payloadHash.startsWith("STREAMING-"))
        return AuthFailure{501, "NotImplemented", "A header you provided implies functionality that is not implemented", {}};
    // A body in chunks is checked chunk by chunk as it comes.
    if (!c.streaming && payloadHash != "UNSIGNED-PAYLOAD" && payloadHash != c.bodyHash)
        return AuthFailure{400, "XAmzContentSHA256Mismatch", "The provided 'x-amz-content-sha256' header does not match what was computed.",
                           "<ClientComputedContentSHA256>" + payloadHash + "</ClientComputedContentSHA256><S3ComputedContentSHA256>"
                               + c.bodyHash + "</S3ComputedContentSHA256>"};

    const QList<QByteArray> signedHeaders = parts["SignedHeaders"].split(';');
    if (!signedHeaders.contains("host"))
        return AuthFailure{403, "AccessDenied", "Host header must be signed", {}};
    for (const auto &[name, value] : c.headers) {
        const QByteArray lower = name.toLower();
        if (lower.startsWith("x-amz-") && !signedHeaders.contains(lower))
            return AuthFailure{403, "AccessDenied", "There were headers present in the request which were not signed",
                               "<HeadersNotSigned>" + lower + "</HeadersNotSigned>"};
    }
    QByteArray canonicalHeaders;
    for (const QByteArray &name : signedHeaders)
        canonicalHeaders += name + ':' + c.header(name) + '\n';
    const QByteArray canonical = c.method + '\n' + awsEncode(QByteArray::fromPercentEncoding(c.path()), true) + '\n'
                                 + canonicalQuery(splitQuery(c.query())) + '\n' + canonicalHeaders + '\n'
                                 + parts["SignedHeaders"] + '\n' + payloadHash;
    const QByteArray scope = credential[1] + '/' + credential[2] + "/s3/aws4_request";
    const QByteArray stringToSign = "AWS4-HMAC-SHA256\n" + amzDate + '\n' + scope + '\n' + sha256Hex(canonical);
    if (signatureFor(stringToSign, credential[1]) != parts["Signature"])
        return AuthFailure{403, "SignatureDoesNotMatch",
                           "The request signature we calculated does not match the signature you provided. Check your key and signing method.",
                           "<StringToSign>" + xmlEscaped(stringToSign) + "</StringToSign><CanonicalRequest>"
                               + xmlEscaped(canonical) + "</CanonicalRequest>"};
    return std::nullopt;
}

std::optional<FakeS3Server::AuthFailure> FakeS3Server::checkPresigned(const Connection &c) const
{
    const auto items = splitQuery(c.query());
    std::map<QByteArray, QByteArray> params;
    for (const auto &[name, value] : items)
        params[name] = value;
    for (const char *required : {"X-Amz-Algorithm", "X-Amz-Credential", "X-Amz-Date", "X-Amz-Expires",
                                 "X-Amz-SignedHeaders", "X-Amz-Signature"}) {
        if (!params.count(required))
            return AuthFailure{400, "AuthorizationQueryParametersError",
                               QByteArray("Query-string authentication version 4 requires the ") + required + " parameter.", {}};
    }
    if (params["X-Amz-Algorithm"] != "AWS4-HMAC-SHA256")
        return AuthFailure{400, "AuthorizationQueryParametersError", "X-Amz-Algorithm only supports \"AWS4-HMAC-SHA256\"", {}};
    const QList<QByteArray> credential = params["X-Amz-Credential"].split('/');
    if (credential.size() != 5 || credential[3] != "s3" || credential[4] != "aws4_request")
        return AuthFailure{400, "AuthorizationQueryParametersError", "Error parsing the X-Amz-Credential parameter", {}};
    if (credential[0] != m_accessKey.toUtf8())
        return AuthFailure{403, "InvalidAccessKeyId", "The AWS Access Key Id you provided does not exist in our records.", {}};
    if (credential[2] != m_region.toUtf8())
        return AuthFailure{400, "AuthorizationQueryParametersError",
                           "Error parsing the X-Amz-Credential parameter; the region '" + credential[2] + "' is wrong; expecting '" + m_region.toUtf8() + "'", {}};
    const QDateTime date = parseAmzDate(params["X-Amz-Date"]);
    if (!date.isValid() || credential[1] != params["X-Amz-Date"].left(8))
        return AuthFailure{400, "AuthorizationQueryParametersError", "X-Amz-Date must be in the ISO8601 Long Format \"yyyyMMdd'T'HHmmss'Z'\"", {}};
    bool ok = false;
    const qint64 expires = params["X-Amz-Expires"].toLongLong(&ok);
    if (!ok || expires < 0)
        return AuthFailure{400, "AuthorizationQueryParametersError", "X-Amz-Expires should be a number", {}};
    if (expires > maxPresignSeconds)
        return AuthFailure{400, "AuthorizationQueryParametersError", "X-Amz-Expires must be less than a week (in seconds) that is 604800", {}};
    if (date.addSecs(expires) < m_clock())
        return AuthFailure{403, "AccessDenied", "Request has expired",
                           "<X-Amz-Expires>" + params["X-Amz-Expires"] + "</X-Amz-Expires>"};

    const QList<QByteArray> signedHeaders = params["X-Amz-SignedHeaders"].split(';');
    if (!signedHeaders.contains("host"))
        return AuthFailure{403, "AccessDenied", "Host header must be signed", {}};
    QByteArray canonicalHeaders;
    for (const QByteArray &name : signedHeaders)
        canonicalHeaders += name + ':' + c.header(name) + '\n';
    const QByteArray canonical = c.method + '\n' + awsEncode(QByteArray::fromPercentEncoding(c.path()), true) + '\n'
                                 + canonicalQuery(items, "X-Amz-Signature") + '\n' + canonicalHeaders + '\n'
                                 + params["X-Amz-SignedHeaders"] + "\nUNSIGNED-PAYLOAD";
    const QByteArray scope = credential[1] + '/' + credential[2] + "/s3/aws4_request";
    const QByteArray stringToSign = "AWS4-HMAC-SHA256\n" + params["X-Amz-Date"] + '\n' + scope + '\n' + sha256Hex(canonical);
    if (signatureFor(stringToSign, credential[1]) != params["X-Amz-Signature"])
        return AuthFailure{403, "SignatureDoesNotMatch",
                           "The request signature we calculated does not match the signature you provided. Check your key and signing method.",
                           "<StringToSign>" + xmlEscaped(stringToSign) + "</StringToSign>"};
    return std::nullopt;
}

void FakeS3Server::finishRequest(QTcpSocket *socket, Connection &c)
{
    Request request{c.method, c.target, c.headers, c.received, 0, {}};
    // The body's file stays only when the object is stored.
    std::unique_ptr<QFile> file = std::move(c.bodyFile);
    bool stored = false;
    const auto dropUnstored = qScopeGuard([&] {
        if (file && !stored)
            file->remove();
    });
    if (file)
        file->close();

    if (m_stalled) {
        m_requests.append(request);
        m_held.append(socket);
        emit requestReceived();
        return;
    }
    for (int i = 0; i < m_injected.size(); ++i) {
        if (!m_injected[i].method.isEmpty() && m_injected[i].method != c.method)
            continue;
        const Injected injected = m_injected.takeAt(i);
        if (injected.raw)
            respond(socket, request, injected.status, injected.rawBody);
        else
            respondError(socket, request, injected.status, injected.code, injected.message);
        return;
    }

    if (c.method == "PUT" && !c.hasHeader("content-length"))
        return respondError(socket, request, 411, "MissingContentLength", "You must provide the Content-Length HTTP header.");

    bool anonymous = false;
    if (const auto failure = checkAuth(c, anonymous))
        return respondError(socket, request, failure->status, failure->code, failure->message, failure->extra);

    const QByteArray path = QByteArray::fromPercentEncoding(c.path());
    const int slash = path.indexOf('/', 1);
    const QString bucket = QString::fromUtf8(path.mid(1, slash < 0 ? -1 : slash - 1));
    const QString key = slash < 0 ? QString() : QString::fromUtf8(path.mid(slash + 1));
    if (!m_buckets.contains(bucket))
        return respondError(socket, request, 404, "NoSuchBucket", "The specified bucket does not exist",
                            "<BucketName>" + xmlEscaped(bucket.toUtf8()) + "</BucketName>");
    if (key.isEmpty())
        return respondError(socket, request, 405, "MethodNotAllowed", "The specified method is not allowed against this resource.");
    auto &objects = m_buckets[bucket];

    if (c.method == "PUT") {
        if (anonymous)
            return respondError(socket, request, 403, "AccessDenied", "Access Denied");
        const QByteArray acl = c.header("x-amz-acl");
        if (!acl.isEmpty() && !cannedAcls.contains(acl))
            return respondError(socket, request, 400, "InvalidArgument", "",
                                "<ArgumentName>x-amz-acl</ArgumentName><ArgumentValue>" + xmlEscaped(acl) + "</ArgumentValue>");
        Object object{c.body, c.rawHeader("content-type"), c.rawHeader("content-disposition"), acl};
        objects.insert(key, object);
        c.body.clear();
        stored = true;
        return respond(socket, request, 200, {}, {{"ETag", '"' + c.bodyHash.left(32) + '"'}});
    }
    if (c.method == "GET") {
        const auto it = objects.constFind(key);
        if (it == objects.constEnd())
            return respondError(socket, request, 404, "NoSuchKey", "The specified key does not exist.",
                                "<Key>" + xmlEscaped(key.toUtf8()) + "</Key>");
        if (anonymous && it->acl != "public-read")
            return respondError(socket, request, 403, "AccessDenied", "Access Denied");
        QList<std::pair<QByteArray, QByteArray>> headers{
            {"Content-Type", it->contentType.isEmpty() ? QByteArray("binary/octet-stream") : it->contentType}};
        if (!it->contentDisposition.isEmpty())
            headers.append({"Content-Disposition", it->contentDisposition});
        return respond(socket, request, 200, it->body, headers);
    }
    if (c.method == "DELETE") {
        if (anonymous)
            return respondError(socket, request, 403, "AccessDenied", "Access Denied");
        objects.remove(key);
        return respond(socket, request, 204, {});
    }
    respondError(socket, request, 405, "MethodNotAllowed", "The specified method is not allowed against this resource.");
}

} // namespace pondry::test
