#include "Pondry/DeviceLink/TlsLinkTransport.h"

#include "Pondry/DeviceLink/TlsLinkChannel.h"

#include <QDebug>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <limits>

namespace pondry {

namespace {

// WORKAROUND: Qt 6.4's QSslServer stops accepting once 30 handshakes are in progress and
// resumes only when one of them times out, not when one fails, so a few dozen plain
// connections deafen it. The link takes each descriptor itself and runs the handshakes under
// its own limits.
class Listener final : public QTcpServer
{
public:
    Listener(std::function<void(qintptr)> take, QObject *parent)
        : QTcpServer(parent)
        , m_take(std::move(take))
    {}

protected:
    void incomingConnection(qintptr descriptor) override { m_take(descriptor); }

private:
    std::function<void(qintptr)> m_take;
};

void discard(QSslSocket *socket, QObject *owner)
{
    socket->disconnect(owner);
    socket->abort();
    socket->deleteLater();
}

} // namespace

int TlsLinkTransport::raiseFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > rlim_t(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(limit.rlim_cur);
}

TlsLinkTransport::TlsLinkTransport(const DeviceCertificate &certificate, std::unique_ptr<LinkDiscovery> discovery,
                                   QObject *parent)
    : LinkTransport(parent)
    , m_certificate(certificate)
    , m_configuration(configuration(certificate))
    , m_discovery(std::move(discovery))
    , m_fileLimit(raiseFileLimit())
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
    m_server = new Listener([this](qintptr descriptor) { incoming(descriptor); }, this);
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
    const auto unproven = std::exchange(m_unproven, {});
    for (const Unproven &entry : unproven) {
        if (entry.socket)
            discard(entry.socket, this);
    }
    const auto connecting = std::exchange(m_connecting, {});
    for (const QPointer<QSslSocket> &socket : connecting) {
        if (socket)
            discard(socket, this);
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

void TlsLinkTransport::pruneUnproven()
{
    m_unproven.removeIf([](const Unproven &entry) {
        if (entry.channel)
            return entry.channel->isAuthenticated() || !entry.channel->isOpen();
        return !entry.socket;
    });
}

bool TlsLinkTransport::makeRoomFor(const QHostAddress &address)
{
    const auto sameAddress = [&](const Unproven &entry) {
        return entry.address.isEqual(address, QHostAddress::ConvertV4MappedToIPv4);
    };
    if (std::count_if(m_unproven.cbegin(), m_unproven.cend(), sameAddress) >= maxUnprovenPerAddress)
        return false;
    if (m_unproven.size() < maxUnproven)
        return true;
    for (qsizetype i = 0; i < m_unproven.size(); ++i) {
        const Unproven entry = m_unproven[i];
        if ((entry.channel && entry.channel->hasReadFrame()) || entry.age.elapsed() < firstFrameMs)
            continue;
        m_unproven.removeAt(i);
        if (entry.channel)
            entry.channel->evict(QStringLiteral("no first frame in time, and others are waiting"));
        else if (entry.socket)
            discard(entry.socket, this);
        return true;
    }
    return false;
}

void TlsLinkTransport::incoming(qintptr descriptor)
{
    // Descriptors are handed out lowest first: one this high means the process is near its
    // limit, and the last ones are kept for the rest of the program.
    if (m_fileLimit > 0 && descriptor >= qintptr(m_fileLimit) - reservedDescriptors) {
        ::close(int(descriptor));
        return;
    }
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(int(descriptor));
        delete socket;
        return;
    }
    const QHostAddress address = socket->peerAddress();
    pruneUnproven();
    if (!makeRoomFor(address)) {
        discard(socket, this);
        return;
    }
    Unproven entry{socket, nullptr, address, {}};
    entry.age.start();
    m_unproven.append(entry);

    socket->setSslConfiguration(m_configuration);
    connect(socket, &QSslSocket::sslErrors, this, [socket](const QList<QSslError> &errors) {
        if (acceptable(*socket, errors))
            socket->ignoreSslErrors();
    });
    // A failed or dropped handshake gives up its place at once.
    connect(socket, &QSslSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError) {
        discard(socket, this);
    });
    connect(socket, &QSslSocket::disconnected, this, [this, socket] { discard(socket, this); });
    // The deadline belongs to this side: the socket moves to the link's worker thread once its
    // channel is made, and nothing here may touch it from then on.
    auto *deadline = new QTimer(this);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this, socket = QPointer<QSslSocket>(socket)] {
        if (socket)
            discard(socket, this);
    });
    connect(socket, &QObject::destroyed, deadline, &QObject::deleteLater);
    connect(socket, &QSslSocket::encrypted, this, [this, socket, deadline] {
        socket->disconnect(this);
        socket->disconnect(deadline);
        delete deadline;
        if (socket->peerCertificate().isNull()) {
            discard(socket, this);
            return;
        }
        // Not from inside the socket's own signal: it is still at work on this thread until that
        // returns, and its channel moves it to the worker thread.
        QMetaObject::invokeMethod(this, [this, socket = QPointer<QSslSocket>(socket)] {
            // Unless it was made room for, or the transport stopped, in the meantime.
            const auto entry = std::find_if(m_unproven.begin(), m_unproven.end(),
                                            [&](const Unproven &u) { return socket && u.socket == socket; });
            if (entry == m_unproven.end())
                return;
            auto *channel = new TlsLinkChannel(socket);
            entry->socket = nullptr;
            entry->channel = channel;
            adopt(channel);
            emit incomingChannel(channel);
        }, Qt::QueuedConnection);
    });
    deadline->start(incomingHandshakeMs);
    socket->startServerEncryption();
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

    m_connecting.removeAll(nullptr);
    if (m_connecting.size() >= maxDialing) {
        QMetaObject::invokeMethod(
            this, [this, peer] { emit connectFailed(peer, QStringLiteral("Too many connections are being opened.")); },
            Qt::QueuedConnection);
        return;
    }
    auto *socket = new QSslSocket(this);
    socket->setSslConfiguration(m_configuration);
    m_connecting.append(socket);
    auto done = std::make_shared<bool>(false);
    // As for incoming handshakes, the deadline is this side's and goes before the socket moves.
    auto *deadline = new QTimer(this);
    deadline->setSingleShot(true);
    auto fail = [this, socket, peer, done, deadline](const QString &error) {
        if (std::exchange(*done, true))
            return;
        deadline->stop();
        deadline->deleteLater();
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
    connect(socket, &QSslSocket::encrypted, this, [this, socket, peer, done, fail, deadline] {
        if (socket->peerCertificate().isNull()) {
            fail(QStringLiteral("The device showed no certificate."));
            return;
        }
        *done = true;
        delete deadline;
        socket->disconnect(this);
        // As for incoming channels, once the socket's signal has returned; unless the transport
        // stopped in the meantime.
        QMetaObject::invokeMethod(this, [this, peer, socket = QPointer<QSslSocket>(socket)] {
            if (!socket || !m_connecting.removeAll(socket))
                return;
            auto *channel = new TlsLinkChannel(socket);
            adopt(channel);
            emit channelOpened(peer, channel);
        }, Qt::QueuedConnection);
    });
    connect(socket, &QSslSocket::errorOccurred, this, [socket, fail](QAbstractSocket::SocketError) {
        fail(socket->errorString());
    });
    connect(socket, &QSslSocket::disconnected, this, [fail] {
        fail(QStringLiteral("The device closed the connection."));
    });
    connect(deadline, &QTimer::timeout, this, [fail] { fail(QStringLiteral("The device did not answer in time.")); });
    deadline->start(handshakeTimeoutMs);
    socket->connectToHostEncrypted(target->first.toString(), target->second);
}

} // namespace pondry

#include "moc_TlsLinkTransport.cpp"
// The seams' meta-objects travel with their network implementation, so that a program linking
// only the transport does not pull in the engine.
#include "moc_LinkTransport.cpp"
