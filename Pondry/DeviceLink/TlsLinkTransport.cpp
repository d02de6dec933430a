#include "Pondry/DeviceLink/TlsLinkTransport.h"

#include "Pondry/DeviceLink/TlsLinkChannel.h"

#include <QDebug>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>

namespace pondry {

TlsLinkTransport::TlsLinkTransport(const DeviceCertificate &certificate, std::unique_ptr<LinkDiscovery> discovery,
                                   QObject *parent)
    : LinkTransport(parent)
    , m_certificate(certificate)
    , m_configuration(configuration(certificate))
    , m_discovery(std::move(discovery))
{
    connect(m_discovery.get(), &LinkDiscovery::peerFound, this,
            [this](const PeerHandle &peer, const QString &name, const QMap<QString, QString> &info) {
                emit peerFound(peer, name, info);
            });
    connect(m_discovery.get(), &LinkDiscovery::peerLost, this, &TlsLinkTransport::peerLost);
}

TlsLinkTransport::~TlsLinkTransport()
{
    m_discovery->disconnect(this);
    stop();
}

QSslConfiguration TlsLinkTransport::configuration(const DeviceCertificate &certificate)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_3);
    configuration.setLocalCertificate(certificate.certificate());
    configuration.setPrivateKey(certificate.privateKey());
    // VerifyPeer on both ends: the handshake fails without the other side's certificate, and
    // every other fault of it than being self-signed is reported and refused.
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    configuration.setCaCertificates({});
    return configuration;
}

bool TlsLinkTransport::acceptable(const QSslSocket &socket, const QList<QSslError> &errors)
{
    if (socket.peerCertificate().isNull())
        return false;
    const bool connecting = socket.mode() == QSslSocket::SslClientMode;
    for (const QSslError &error : errors) {
        switch (error.error()) {
        case QSslError::SelfSignedCertificate:
            break;
        case QSslError::HostNameMismatch:
            if (connecting)
                break;
            return false;
        default:
            return false;
        }
    }
    return true;
}

quint16 TlsLinkTransport::port() const
{
    return m_server && m_server->isListening() ? m_server->serverPort() : 0;
}

PeerHandle TlsLinkTransport::handleFor(const QHostAddress &address, quint16 port)
{
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    return host + QLatin1Char(':') + QString::number(port);
}

std::optional<std::pair<QHostAddress, quint16>> TlsLinkTransport::parseHandle(const PeerHandle &peer)
{
    const qsizetype colon = peer.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return std::nullopt;
    QString host = peer.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const uint port = peer.mid(colon + 1).toUInt(&ok);
    QHostAddress address;
    if (!ok || port == 0 || port > 65535 || !address.setAddress(host))
        return std::nullopt;
    return std::make_pair(address, quint16(port));
}

void TlsLinkTransport::start(const LinkAdvertisement &advertisement)
{
    stop();
    m_server = new QSslServer(this);
    m_server->setSslConfiguration(m_configuration);
    m_server->setHandshakeTimeout(handshakeTimeoutMs);
    connect(m_server, &QSslServer::sslErrors, this, [](QSslSocket *socket, const QList<QSslError> &errors) {
        if (acceptable(*socket, errors))
            socket->ignoreSslErrors();
    });
    // A handshake that fails leaves its socket behind otherwise.
    connect(m_server, &QSslServer::errorOccurred, this, [](QSslSocket *socket, QAbstractSocket::SocketError) {
        if (!socket->isEncrypted())
            socket->deleteLater();
    });
    connect(m_server, &QSslServer::pendingConnectionAvailable, this, &TlsLinkTransport::acceptPending);
    if (!m_server->listen(m_listenAddress, 0)) {
        qWarning().noquote() << "device link: cannot accept connections:" << m_server->errorString();
        return;
    }
    m_discovery->start(advertisement, m_server->serverPort());
}

void TlsLinkTransport::stop()
{
    m_discovery->stop();
    if (m_server) {
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
    const auto connecting = std::exchange(m_connecting, {});
    for (const QPointer<QSslSocket> &socket : connecting) {
        if (socket) {
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
        }
    }
    const auto channels = std::exchange(m_channels, {});
    for (const QPointer<TlsLinkChannel> &channel : channels) {
        if (channel)
            channel->close();
    }
}

void TlsLinkTransport::adopt(TlsLinkChannel *channel)
{
    m_channels.removeAll(nullptr);
    m_channels.append(channel);
}

void TlsLinkTransport::acceptPending()
{
    while (m_server && m_server->hasPendingConnections()) {
        auto *socket = qobject_cast<QSslSocket *>(m_server->nextPendingConnection());
        if (!socket)
            continue;
        if (!socket->isEncrypted() || socket->peerCertificate().isNull()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto *channel = new TlsLinkChannel(socket);
        adopt(channel);
        emit incomingChannel(channel);
    }
}

void TlsLinkTransport::connectTo(const PeerHandle &peer)
{
    const auto target = parseHandle(peer);
    if (!m_server || !target) {
        const QString error = m_server ? QStringLiteral("The device's address cannot be read.")
                                       : QStringLiteral("The link is not running.");
        QMetaObject::invokeMethod(this, [this, peer, error] { emit connectFailed(peer, error); }, Qt::QueuedConnection);
        return;
    }

    auto *socket = new QSslSocket(this);
    socket->setSslConfiguration(m_configuration);
    m_connecting.removeAll(nullptr);
    m_connecting.append(socket);
    auto done = std::make_shared<bool>(false);
    auto fail = [this, socket, peer, done](const QString &error) {
        if (std::exchange(*done, true))
            return;
        m_connecting.removeAll(socket);
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        emit connectFailed(peer, error);
    };
    connect(socket, &QSslSocket::sslErrors, this, [socket](const QList<QSslError> &errors) {
        if (acceptable(*socket, errors))
            socket->ignoreSslErrors();
    });
    connect(socket, &QSslSocket::encrypted, this, [this, socket, peer, done, fail] {
        if (socket->peerCertificate().isNull()) {
            fail(QStringLiteral("The device showed no certificate."));
            return;
        }
        *done = true;
        m_connecting.removeAll(socket);
        socket->disconnect(this);
        auto *channel = new TlsLinkChannel(socket);
        adopt(channel);
        emit channelOpened(peer, channel);
    });
    connect(socket, &QSslSocket::errorOccurred, this, [socket, fail](QAbstractSocket::SocketError) {
        fail(socket->errorString());
    });
    connect(socket, &QSslSocket::disconnected, this, [fail] {
        fail(QStringLiteral("The device closed the connection."));
    });
    QTimer::singleShot(handshakeTimeoutMs, socket, [fail] {
        fail(QStringLiteral("The device did not answer in time."));
    });
    socket->connectToHostEncrypted(target->first.toString(), target->second);
}

} // namespace pondry

#include "moc_TlsLinkTransport.cpp"
// The seams' meta-objects travel with their network implementation, so that a program linking
// only the transport does not pull in the engine.
#include "moc_LinkTransport.cpp"
