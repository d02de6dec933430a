/*
 * Reads HTTP requests from local sockets, passes each complete one to a handler and writes back
 * what it returns. Every socket has a Connection that moves from head to body and back to head, so
 * one connection can carry several requests. onReadable() collects and checks the bytes, and
 * respond() finishes the hash, calls the handler, logs the request and emits requestHandled(). All
 * of it runs on signals, so the thread that owns the server needs a running event loop.
 */
#include "support/fakes/LoopbackServer.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QTcpSocket>

#include <memory>

namespace pondry::test {

// The first header of that name wins. A missing header and an empty one both give an empty array,
// which is why callers that care ask hasHeader() first.
QByteArray FakeRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool FakeRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString FakeRequest::path() const
{
    return QUrl::fromPercentEncoding(rawPath);
}

FakeResponse FakeResponse::json(int status, const QByteArray &body)
{
    return FakeResponse{status, {{"Content-Type", "application/json"}}, body, false};
}

FakeResponse FakeResponse::text(int status, const QByteArray &body)
{
    return FakeResponse{status, {{"Content-Type", "text/plain; charset=utf-8"}}, body, false};
}

FakeResponse FakeResponse::empty(int status)
{
    return FakeResponse{status, {}, {}, false};
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    // Covers codes outside the table, such as the 431 sent for an oversized head, which goes out
    // as "431 Status".
    default: return "Status";
    }
}

// Parsing state of one socket, owned by m_connections and deleted when the socket disconnects or
// the server goes away.
struct LoopbackServer::Connection
{
    // "waiting" is entered after a hang response, and no code leaves it: the connection then stays
    // silent until it closes.
    enum class Stage { head, body, waiting } stage = Stage::head;
    QByteArray head;
    FakeRequest request;
    // Body bytes still to come; the request is complete when this reaches 0.
    qint64 remaining = 0;
    std::unique_ptr<QCryptographicHash> hash;
};

LoopbackServer::LoopbackServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackServer::onConnection);
}

LoopbackServer::~LoopbackServer()
{
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        // Deleting a connected socket can emit disconnected(), whose handler would take entries
        // out of the hash during this loop and delete the state a second time.
        it.key()->disconnect(this);
        delete it.key();
        delete it.value();
    }
}

bool LoopbackServer::listen(quint16 port)
{
    // Port 0 lets the system choose a free port, which port() and url() then report.
    return m_server.listen(QHostAddress::LocalHost, port);
}

QUrl LoopbackServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

void LoopbackServer::onConnection()
{
    // One newConnection() signal can stand for several pending sockets, so the queue is emptied.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        m_connections.insert(socket, new Connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            delete m_connections.take(socket);
            // The signal comes from the socket itself, so it must not be deleted before the
            // handler has returned.
            socket->deleteLater();
        });
    }
}

// Content-Length is added here for every response, so handlers leave it out. It lets the client
// find the end of the body on a connection that stays open.
static void writeResponse(QTcpSocket *socket, const FakeResponse &r, bool close)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reasonPhrase(r.status) + "\r\n";
    for (const auto &[name, value] : r.headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
    if (close)
        out += "Connection: close\r\n";
    out += "\r\n" + r.body;
    socket->write(out);
    if (close)
        socket->disconnectFromHost();
}

void LoopbackServer::onReadable(QTcpSocket *socket)
{
    Connection *c = m_connections.value(socket);
    if (!c)
        return;
    while (socket->bytesAvailable() > 0) {
        if (c->stage == Connection::Stage::waiting)
            return;
        if (c->stage == Connection::Stage::head) {
            // The read is capped at the room left, so c->head never grows past 64 KiB plus 4
            // bytes. It may run beyond the head into the body, which is sorted out as leftover.
            c->head += socket->read(64 * 1024 - c->head.size() + 4);
            const qsizetype end = c->head.indexOf("\r\n\r\n");
            if (end < 0) {
                if (c->head.size() >= 64 * 1024)
                    writeResponse(socket, FakeResponse::text(431, "header too large"), true);
                continue;
            }
            const QByteArray leftover = c->head.mid(end + 4);
            const QList<QByteArray> lines = c->head.left(end).split('\n');
            c->head.clear();
            // Filled locally and moved into the connection only after every check has passed.
            FakeRequest req;
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            if (requestLine.size() != 3 || requestLine[2] != "HTTP/1.1" || !requestLine[1].startsWith('/')) {
                writeResponse(socket, FakeResponse::text(400, "malformed request line"), true);
                return;
            }
            req.method = requestLine[0];
            req.target = requestLine[1];
            const qsizetype q = req.target.indexOf('?');
            // For "/a%20b?x=1" the raw path is "/a%20b" and the query "x=1".
            req.rawPath = q < 0 ? req.target : req.target.left(q);
            if (q >= 0)
                req.query = QUrlQuery(QString::fromLatin1(req.target.mid(q + 1)));
            bool malformed = false;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
                const qsizetype colon = line.indexOf(':');
                // Refuses a line without a colon or without a name, and one that starts with a
                // blank, the old way of continuing a header.
                if (colon <= 0 || line.at(0) == ' ' || line.at(0) == '\t') {
                    malformed = true;
                    break;
                }
                req.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
            }
            // Only Content-Length framing is understood; the chunks of a chunked body would
            // otherwise be read as the next request.
            if (malformed || req.hasHeader("Transfer-Encoding")) {
                writeResponse(socket, FakeResponse::text(400, "unsupported framing"), true);
                return;
            }
            bool lengthOk = true;
            const qint64 length = req.hasHeader("Content-Length") ? req.header("Content-Length").toLongLong(&lengthOk) : 0;
            if (!lengthOk || length < 0) {
                writeResponse(socket, FakeResponse::text(400, "bad Content-Length"), true);
                return;
            }
            // Other methods without a length count as having no body.
            if (!req.hasHeader("Content-Length") && (req.method == "POST" || req.method == "PUT" || req.method == "PATCH")) {
                writeResponse(socket, FakeResponse::text(411, "length required"), true);
                return;
            }
            // A client that sent this header may hold back the body until it sees the interim
            // reply.
            if (req.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0)
                socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            c->request = std::move(req);
            c->remaining = length;
            c->hash.reset(m_hashBodies ? new QCryptographicHash(QCryptographicHash::Sha256) : nullptr);
            // Decided from the announced length before any body byte is stored. Size and hash
            // still cover a body that is not kept.
            c->request.bodyKept = length <= m_bodyLimit;
            c->stage = Connection::Stage::body;
            if (!leftover.isEmpty()) {
                // Put the bytes read past the head back in front of the body.
                const qint64 take = std::min<qint64>(leftover.size(), c->remaining);
                // With a Content-Length of 5 and 8 bytes left over, 5 go to the body and 3 to
                // c->head.
                const QByteArray chunk = leftover.left(take);
                c->request.bodySize += chunk.size();
                if (c->hash)
                    c->hash->addData(chunk);
                if (c->request.bodyKept)
                    c->request.body += chunk;
                c->remaining -= take;
                c->head = leftover.mid(take); // a pipelined next request, if any
            }
        }
        // Not an else: a request without a body, or whose body came along with the head, is
        // answered in this same pass, as no further bytes may arrive to trigger another.
        if (c->stage == Connection::Stage::body) {
            while (c->remaining > 0 && socket->bytesAvailable() > 0) {
                const QByteArray chunk = socket->read(std::min<qint64>(c->remaining, 1024 * 1024));
                c->request.bodySize += chunk.size();
                if (c->hash)
                    c->hash->addData(chunk);
                if (c->request.bodyKept)
                    c->request.body += chunk;
                c->remaining -= chunk.size();
            }
            if (c->remaining == 0) {
                respond(socket, *c);
                // The handler or a slot on requestHandled() may have led to a disconnect, which
                // deletes *c, so the map is asked before c is used again.
                if (!m_connections.contains(socket))
                    return;
            }
        }
    }
}

void LoopbackServer::respond(QTcpSocket *socket, Connection &c)
{
    if (c.hash)
        c.request.bodySha256 = c.hash->result().toHex();
    c.hash.reset();
    FakeRequest request = std::move(c.request);
    c.request = FakeRequest();
    // Ready for the next request on this connection, unless the response below asks to hang.
    c.stage = Connection::Stage::head;
    FakeResponse response = m_handler ? m_handler(request)
                                      : FakeResponse::text(404, "no handler");
    if (!request.bodyKept)
        request.body.clear();
    // Logged before the answer is written, so a client that has its reply finds the request in
    // requests(). The handler itself does not see it there yet.
    m_requests.append(request);
    if (response.hang) {
        // Nothing is written, but the request is logged and signalled like the others, so a test
        // can wait for it.
        c.stage = Connection::Stage::waiting;
    } else {
        writeResponse(socket, response, false);
    }
    emit requestHandled();
}

} // namespace pondry::test
