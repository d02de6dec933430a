#pragma once

#include "Pondry/DeviceLink/LinkTransport.h"

#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QString>

#include <memory>

namespace pondry {

// Finds the devices that announce "_pondry-p2p._tcp" on the local network and announces this
// one. What it reports is hearsay: an address to try, a name and the "id" and "kind" the
// device claims. Lives on the GUI thread; its signals arrive there.
class LinkDiscovery : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~LinkDiscovery() override = default;

    // Announces `advertisement` with the port the channels are accepted on, and looks for
    // others; a second start replaces the first.
    virtual void start(const LinkAdvertisement &advertisement, quint16 port) = 0;
    virtual void stop() = 0;

    // DNS-SD through the system's Avahi daemon when it answers, else the multicast beacon.
    static std::unique_ptr<LinkDiscovery> create(QObject *parent = nullptr);

    // The service type both back-ends announce.
    static QString serviceType() { return QStringLiteral("_pondry-p2p._tcp"); }

signals:
    // `peer` names one announcement and stays the same while it lasts; a device that announces
    // itself anew (another port or address) is found under another handle.
    void peerFound(const PeerHandle &peer, const QString &displayName, const QMap<QString, QString> &info,
                   const QHostAddress &address, quint16 port);
    void peerLost(const PeerHandle &peer);
};

} // namespace pondry
