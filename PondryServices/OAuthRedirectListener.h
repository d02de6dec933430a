#pragma once

#include <QObject>
#include <QTcpServer>
#include <QUrl>

namespace pondry {

// The loopback end of a sign-in in the system browser (RFC 8252): listens on 127.0.0.1 at a
// port the system picks, takes the one request for /oauth/callback that carries the attempt's
// state, answers the browser with a short page and stops listening. Any program on the machine
// can reach the port: a callback without that state gets an error page and does not count, nor
// does a request for another path (404).
class OAuthRedirectListener : public QObject
{
    Q_OBJECT
public:
    explicit OAuthRedirectListener(QObject *parent = nullptr);

    // False when no port could be had.
    bool listen();
    // Only a callback whose first "state" is this one counts; none counts before it is set.
    void expectState(const QString &state) { m_state = state; }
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
    QString m_state;
    bool m_done = false;
};

} // namespace pondry
