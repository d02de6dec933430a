#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <utility>

class QTcpSocket;

namespace pondry::test {

using FakeHeaders = QList<std::pair<QByteArray, QByteArray>>;

struct FakeRequest
{
    QByteArray method;
    QByteArray target; // as sent: path and query, percent-encoded
    QByteArray rawPath; // the target's path, still percent-encoded
    QUrlQuery query;
    FakeHeaders headers;
    QByteArray body; // kept when no larger than the server's limit
    qint64 bodySize = 0;
    QByteArray bodySha256; // hex, when the server hashes bodies
    bool bodyKept = true;

    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    QString path() const; // decoded
};

struct FakeResponse
{
    int status = 200;
    FakeHeaders headers;
    QByteArray body;
    bool hang = false; // never answer (time-out tests)

    static FakeResponse json(int status, const QByteArray &body);
    static FakeResponse text(int status, const QByteArray &body);
    static FakeResponse empty(int status);
};

// A strict HTTP/1.1 server on 127.0.0.1 for the fakes of the providers' APIs. It reads
// requests with Content-Length bodies (answering "Expect: 100-continue"), refuses chunked or
// malformed requests with 400, and hands each complete request to the handler. Bodies are
// hashed and counted as they arrive, so a large upload costs no memory.
class LoopbackServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<FakeResponse(const FakeRequest &)>;

    explicit LoopbackServer(QObject *parent = nullptr);
    ~LoopbackServer() override;

    bool listen(quint16 port = 0);
    quint16 port() const { return m_server.serverPort(); }
    QUrl url(const QString &path = QString()) const;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    void setBodyLimit(qint64 bytes) { m_bodyLimit = bytes; }
    void setHashBodies(bool on) { m_hashBodies = on; }

    const QList<FakeRequest> &requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

signals:
    void requestHandled();

private:
    struct Connection;
    void onConnection();
    void onReadable(QTcpSocket *socket);
    void respond(QTcpSocket *socket, Connection &c);

    QTcpServer m_server;
    Handler m_handler;
    qint64 m_bodyLimit = 16 * 1024 * 1024;
    bool m_hashBodies = true;
    QList<FakeRequest> m_requests;
    QHash<QTcpSocket *, Connection *> m_connections;
};

QByteArray reasonPhrase(int status);

} // namespace pondry::test
