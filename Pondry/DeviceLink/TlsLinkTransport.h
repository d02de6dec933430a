#pragma once

#include "Pondry/DeviceLink/DeviceCertificate.h"
#include "Pondry/DeviceLink/LinkDiscovery.h"
#include "Pondry/DeviceLink/LinkTransport.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslError>

#include <memory>
#include <optional>

class QSslSocket;
class QTcpServer;

namespace pondry {

class TlsLinkChannel;

// The link over TCP with TLS 1.3. Each side shows its own self-signed certificate and asks for
// the other's; the handshake accepts a self-signed certificate and nothing else wrong with it,
// so a channel is encrypted but vouches for nobody: the engine decides who is on the other end
// from the pairing it ran over the channel or the certificate digest it pinned.
class TlsLinkTransport final : public LinkTransport
{
    Q_OBJECT
public:
    TlsLinkTransport(const DeviceCertificate &certificate, std::unique_ptr<LinkDiscovery> discovery,
                     QObject *parent = nullptr);
    ~TlsLinkTransport() override;

    // Where channels are accepted: every address unless set (tests keep to loopback).
    void setListenAddress(const QHostAddress &address) { m_listenAddress = address; }
    // The port channels are accepted on while running, else 0.
    quint16 port() const;

    void start(const LinkAdvertisement &advertisement) override;
    void stop() override;
    void connectTo(const PeerHandle &peer) override;

    // The handle of a device reachable at `address` and `port`, as discovery names it.
    static PeerHandle handleFor(const QHostAddress &address, quint16 port);
    static std::optional<std::pair<QHostAddress, quint16>> parseHandle(const PeerHandle &peer);

    // What both ends of a channel use: TLS 1.3 alone, this device's certificate, the other's
    // asked for.
    static QSslConfiguration configuration(const DeviceCertificate &certificate);
    // Whether a handshake may go on despite `errors`: a self-signed certificate is all a peer
    // has, and (to a connecting side) it names no host.
    static bool acceptable(const QSslSocket &socket, const QList<QSslError> &errors);

    static constexpr int handshakeTimeoutMs = 15000;
    // Connections from others that have not proven who is on the other end (handshaking, or
    // open and not yet authenticated), in all and from one address. A newcomer beyond the
    // address's share is refused; beyond the total it takes the place of the oldest connection
    // that sent no whole frame within `firstFrameMs`, else it is refused. A connection that has
    // spoken keeps its place: a flood cannot push out a pairing in progress.
    static constexpr int maxUnproven = 32;
    static constexpr int maxUnprovenPerAddress = 4;
    static constexpr int firstFrameMs = 2000;
    // An incoming handshake that has not completed by then is dropped.
    static constexpr int incomingHandshakeMs = 5000;
    // Connections this side opens that are still handshaking.
    static constexpr int maxDialing = 16;
    // Descriptors the link never takes, so the rest of the program can still open windows,
    // files and pipes whatever comes in from the network.
    static constexpr int reservedDescriptors = 256;
    // Raises the soft limit of open files to the hard one; returns the soft limit then in force.
    static int raiseFileLimit();

private:
    struct Unproven
    {
        QPointer<QSslSocket> socket;         // while handshaking
        QPointer<TlsLinkChannel> channel;    // once open
        QHostAddress address;
        QElapsedTimer age;
    };

    void incoming(qintptr descriptor);
    void pruneUnproven();
    bool makeRoomFor(const QHostAddress &address);
    void adopt(TlsLinkChannel *channel);

    DeviceCertificate m_certificate;
    QSslConfiguration m_configuration;
    std::unique_ptr<LinkDiscovery> m_discovery;
    QHostAddress m_listenAddress{QHostAddress::Any};
    QTcpServer *m_server = nullptr;
    QList<QPointer<TlsLinkChannel>> m_channels;
    QList<QPointer<QSslSocket>> m_connecting;
    QList<Unproven> m_unproven;
    int m_fileLimit = 0;
};

} // namespace pondry
