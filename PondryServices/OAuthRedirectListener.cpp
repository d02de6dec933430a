/*
 * Accepts browser connections on a loopback port and turns one matching HTTP request into the
 * received() signal. The owner calls listen() first, because the port and redirect URI depend on
 * it, then sets the expected state, then opens the browser. Each accepted socket has its own
 * readyRead handler, which waits for the full request head, checks it step by step and replies
 * through answer(). The sockets share m_state and m_done, so after a match on one, a well-formed
 * GET on another gets a 404.
 */
#include "PondryServices/OAuthRedirectListener.h"

#include "PondryServices/OAuthFlow.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace pondry {

namespace {

constexpr qsizetype maxHead = 16 * 1024;
constexpr int readTimeoutMs = 10'000;

const QByteArray donePage = QByteArrayLiteral(
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Pondry</title></head>"
    "<body><p>You can close this window and return to Pondry.</p></body></html>");

const QByteArray strayPage = QByteArrayLiteral(
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Pondry</title></head>"
    "<body><p>This is not the sign-in Pondry is waiting for.</p></body></html>");

// Content-Length counts the bytes of the body, so an empty body gives 0 and a bare status reply.
// The write is only queued; disconnectFromHost() lets it drain before closing, where abort() would
// drop it.
void answer(QTcpSocket *socket, const QByteArray &status, const QByteArray &body)
{
    QByteArray reply = "HTTP/1.1 " + status + "\r\n"
                       "Content-Type: text/html; charset=utf-8\r\n"
                       "Cache-Control: no-store\r\n"
                       "Connection: close\r\n"
                       "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    socket->write(reply);
    socket->disconnectFromHost();
}

} // namespace

OAuthRedirectListener::OAuthRedirectListener(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &OAuthRedirectListener::onConnection);
}

bool OAuthRedirectListener::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

void OAuthRedirectListener::close()
{
    m_server.close();
}

quint16 OAuthRedirectListener::port() const
{
    return m_server.serverPort();
}

QString OAuthRedirectListener::redirectURI() const
{
    return QStringLiteral("http://127.0.0.1:%1/oauth/callback").arg(port());
}

void OAuthRedirectListener::onConnection()
{
    // One newConnection signal can stand for several waiting sockets, so the queue is emptied.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The socket is the timer's context, so a socket deleted earlier takes its timeout with
        // it.
        QTimer::singleShot(readTimeoutMs, socket, [socket] { socket->abort(); });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            if (socket->property("answered").toBool())
                return;
            if (!socket->canReadLine() && socket->bytesAvailable() < maxHead)
                return;
            // Peeking leaves the bytes in the socket, so a head that arrives in pieces is searched
            // again from its start on the next readyRead.
            const QByteArray buffered = socket->peek(maxHead);
            const qsizetype end = buffered.indexOf("\r\n\r\n");
            if (end < 0) {
                if (buffered.size() >= maxHead) {
                    socket->setProperty("answered", true);
                    answer(socket, "431 Request Header Fields Too Large", {});
                }
                return;
            }
            // Set before replying, since later bytes fire readyRead again and would cause a second
            // answer.
            socket->setProperty("answered", true);
            const QByteArray requestLine = buffered.left(buffered.indexOf("\r\n"));
            const QList<QByteArray> parts = requestLine.split(' ');
            // "GET /oauth/callback?state=x HTTP/1.1" splits into exactly three parts; the target
            // must be a path, not a full URL.
            if (parts.size() != 3 || !parts[2].startsWith("HTTP/1.") || !parts[1].startsWith('/')) {
                answer(socket, "400 Bad Request", {});
                return;
            }
            if (parts[0] != "GET") {
                answer(socket, "405 Method Not Allowed", {});
                return;
            }
            const QUrl target = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()))
                                    .resolved(QUrl::fromEncoded(parts[1], QUrl::StrictMode));
            if (m_done || !target.isValid() || target.path() != QLatin1String("/oauth/callback")) {
                answer(socket, "404 Not Found", {});
                return;
            }
            if (m_state.isEmpty() || OAuthFlow::stateOf(target) != m_state) {
                answer(socket, "400 Bad Request", strayPage);
                return;
            }
            // Closing the server leaves sockets that are already accepted open, so this flag is
            // what turns their requests away.
            m_done = true;
            answer(socket, "200 OK", donePage);
            m_server.close();
            emit received(target);
        });
    }
}

} // namespace pondry
