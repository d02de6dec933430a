#pragma once

#include "Pondry/DeviceLink/LinkDiscovery.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QNetworkInterface>
#include <QString>
#include <QTimer>

#include <chrono>

class QUdpSocket;

namespace pondry {

// Discovery by a small JSON beacon sent to a multicast group at a steady interval: where no
// DNS-SD daemon runs, and in tests. A device is lost when its beacons stop for a few intervals
// or when it says goodbye. Packets are outside input: anything oversized, malformed or
// incomplete is dropped unread, and only so many devices are tracked at once.
class BeaconDiscovery final : public LinkDiscovery
{
    Q_OBJECT
public:
    struct Options
    {
        QHostAddress group{QStringLiteral("239.255.80.68")}; // organisation-local scope
        quint16 port = 41746;
        std::chrono::milliseconds interval{2000};
        int missedBeforeLost = 3;
        // The one interface to use ("lo" in tests); empty means every interface that is up and
        // can multicast.
        QString interfaceName;
    };

    explicit BeaconDiscovery(QObject *parent = nullptr);
    explicit BeaconDiscovery(Options options, QObject *parent = nullptr);
    ~BeaconDiscovery() override;

    void start(const LinkAdvertisement &advertisement, quint16 port) override;
    void stop() override;

    static constexpr qsizetype maxPacket = 1024;
    static constexpr int maxPeers = 256;

private:
    struct Seen
    {
        QString instance;
        QString name;
        QMap<QString, QString> info;
        QElapsedTimer heard;
    };

    QByteArray packet(bool query, bool goodbye) const;
    void announce(bool query, bool goodbye = false);
    void readPending();
    void receive(const QByteArray &bytes, const QHostAddress &from);
    void expire();

    Options m_options;
    QUdpSocket *m_socket = nullptr;
    QList<QNetworkInterface> m_interfaces;
    QTimer m_timer;
    LinkAdvertisement m_advertisement;
    quint16 m_port = 0;
    QString m_instance; // tells this run's own beacons apart when they loop back
    QMap<PeerHandle, Seen> m_seen;
    QElapsedTimer m_lastAnswer;
};

} // namespace pondry
