#pragma once

#include <QObject>
#include <QTcpServer>
#include <QUrl>

namespace pondry {

// The loopback end of a sign-in in the system browser (RFC 8252): listens on 127.0.0.1 at a
// port the system picks, takes one request for /oauth/callback, answers the browser with a
// short page and stops listening. Requests for other paths get 404 and do not count.
class OAuthRedirectListener : public QObject
{
    Q_OBJECT
public:
    explicit OAuthRedirectListener(QObject *parent = nullptr);

    // False when no port could be had.
    bool listen();
    void close();

    quint16 port() const;
    // http://127.0.0.1:<port>/oauth/callback
    QString redirectURI() const;

signals:
    // The full redirect URL, query included, exactly as the browser asked for it.
    void received(const QUrl &callbackURL);

private:
    void onConnection();

    QTcpServer m_server;
    bool m_done = false;
};

} // namespace pondry
