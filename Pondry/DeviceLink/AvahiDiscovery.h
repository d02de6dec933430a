#pragma once

#include "Pondry/DeviceLink/LinkDiscovery.h"

#include <QHash>
#include <QString>

#include <memory>

namespace pondry {

// DNS-SD through the system's Avahi daemon: this device is published as a "_pondry-p2p._tcp"
// service whose instance name is its display name and whose TXT record holds "id" and "kind";
// the services of others are browsed and resolved to an IPv4 address and port. Avahi's calls
// run on its own thread; everything they find is handed to the GUI thread.
class AvahiDiscovery final : public LinkDiscovery
{
    Q_OBJECT
public:
    // Nothing when the daemon does not answer on the system bus.
    static std::unique_ptr<AvahiDiscovery> connectToDaemon(QObject *parent = nullptr);
    ~AvahiDiscovery() override;

    void start(const LinkAdvertisement &advertisement, quint16 port) override;
    void stop() override;

    struct Avahi; // the daemon's side, on its own thread

private:
    explicit AvahiDiscovery(QObject *parent);
    void resolved(const QString &key, const QString &name, const QMap<QString, QString> &info,
                  const QHostAddress &address, quint16 port);
    void removed(const QString &key);

    std::unique_ptr<Avahi> m_avahi;
    QHash<QString, PeerHandle> m_handles; // service key (interface, name, domain) -> handle
};

} // namespace pondry
