#pragma once

#include "Common/DeviceSyncInterface.h"
#include "Devices/DeviceSync.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace pondry {

class AppModel;
class DirectLink;
class LinkSecrets;
class LinkTransport;
struct ShellServices;

// Holds the device link for the program. The transport needs this computer's key, which comes
// from the keyring and so arrives later: until then (or for good, when it cannot be had) the
// shell's requests get a clear answer, a start asked for meanwhile happens once the link exists,
// and the Devices pane says what it waits for.
class DeviceLinkHost : public QObject, public DeviceSyncInterface
{
    Q_OBJECT

public:
    // Reports the transport, or why there is none, once, on the GUI thread.
    using TransportReady = std::function<void(std::unique_ptr<LinkTransport> transport, const QString &error)>;
    // Makes the transport, with the secrets where this computer's key is kept.
    using TransportMaker = std::function<void(QObject *context, LinkSecrets &secrets, TransportReady ready)>;

    DeviceLinkHost(AppModel &model, ShellServices &services, std::unique_ptr<LinkSecrets> secrets,
                   TransportMaker makeTransport,
                   DeviceSyncEnvironment environment = {}, QObject *parent = nullptr);
    ~DeviceLinkHost() override;

    // Asks for the transport; a second call does nothing.
    void load();
    // Ends every channel and the discovery; the link does not start again.
    void stop();

    // Null until the link exists.
    DeviceSync *sync() const { return m_sync.get(); }
    DirectLink *link() const { return m_link.get(); }
    // Why the link could not be made; empty while it loads and once it exists.
    const QString &failure() const { return m_failure; }

    // DeviceSyncInterface
    void configure() override;
    QString sendTitle() const override;
    QList<DeviceEntry> sendTargets() const override;
    void sendTo(const QString &deviceID, const QList<ShelfItem> &items, ShelfViewModel &vm) override;
    void showSendMenu(const QList<ShelfItem> &items, ShelfViewModel &vm, std::function<void(bool sent)> done) override;

    // The Devices pane, or while there is no link a page that says why and turns into the pane
    // once the link exists.
    QWidget *makePane();

signals:
    void ready();
    void failed(const QString &message);

private:
    void adopt(std::unique_ptr<LinkTransport> transport, const QString &error);
    QString waitingMessage() const;

    AppModel &m_model;
    ShellServices &m_services;
    TransportMaker m_makeTransport;
    DeviceSyncEnvironment m_environment;
    bool m_loading = false;
    bool m_startWhenReady = false;
    QString m_failure;
    // Destroyed in reverse: the adapter, then the link, then what it uses.
    std::unique_ptr<LinkSecrets> m_secrets;
    std::unique_ptr<LinkTransport> m_transport;
    std::unique_ptr<DirectLink> m_link;
    std::unique_ptr<DeviceSync> m_sync;
};

} // namespace pondry
