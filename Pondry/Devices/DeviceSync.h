#pragma once

#include "Common/DeviceSyncInterface.h"
#include "DeviceLink/DirectLink.h"

#include <QDateTime>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QMenu;

namespace pondry {

class AppModel;
struct ShellServices;

// What the adapter uses of the world, each replaceable in tests.
struct DeviceSyncEnvironment
{
    std::function<QDateTime()> now;    // the wall clock when null
    std::function<quint32()> draw;     // a secure draw from 0 to 999,999 when null
    // Shows the device menu at the pointer; the menu deletes itself once it has closed.
    // `QMenu::popup` at the cursor when null.
    std::function<void(QMenu *menu)> popUp;
};

// The application's side of the device link: starts the link with the settings' name, turns
// every batch received from another device into a new shelf, makes the pairing code, and sends
// shelf items to a paired device with notices on the shelf. Lives on the GUI thread.
class DeviceSync : public QObject, public DeviceSyncInterface
{
    Q_OBJECT

public:
    using Environment = DeviceSyncEnvironment;

    static constexpr int sendPatience = 24; // half-second waits for the device to connect
    static constexpr int codeLifetimeSeconds = 600;
    // The link's files under the data folder: its state and the received batches.
    static const QString stateFileName;  // "direct.json"
    static const QString inboxFolderName; // "PondryDirect"

    DeviceSync(AppModel &model, ShellServices &services, DirectLink &link, Environment environment = {},
               QObject *parent = nullptr);

    DirectLink &link() const { return m_link; }
    AppModel &model() const { return m_model; }

    // DeviceSyncInterface
    void configure() override { start(); }
    QString sendTitle() const override;
    QList<DeviceEntry> sendTargets() const override;
    void sendTo(const QString &deviceID, const QList<ShelfItem> &items, ShelfViewModel &vm) override;
    void showSendMenu(const QList<ShelfItem> &items, ShelfViewModel &vm, std::function<void(bool sent)> done) override;

    // (Re)starts the link with the name then in the settings and installs the receive handler.
    void start();
    // A received batch becomes a new shelf named after its title, else after the device.
    void receive(const DirectLink::Peer &from, const QString &title, const QStringList &paths);
    // Makes a new code, valid for ten minutes, and hands it to the link (starting it first when
    // it is not running).
    void showPairingCode();
    // The code last made and its expiry, kept after it expires; none before the first.
    const std::optional<DirectLink::PairCode> &pairCode() const { return m_pairCode; }
    // "pondry://pair?code=<code>&mac=<own id>".
    std::optional<QUrl> pairingURL(const QString &code) const;
    void send(const QList<ShelfItem> &items, const SendTarget &target, ShelfViewModel &vm,
              std::function<void(bool sent)> done);

    QString inboxFolder() const;
    // Six decimal digits, leading zeros kept.
    static QString formatCode(quint32 draw);
    // A draw from 0 to 999,999, every value equally likely, from the system's secure generator.
    static quint32 secureDraw();
    // The symbol for a device of a kind in the lists of paired devices.
    static QString symbolForKind(const QString &kind);
    // What the notice says when no device is paired.
    static QString noDeviceMessage();

signals:
    void pairCodeChanged();

private:
    QDateTime now() const;

    AppModel &m_model;
    ShellServices &m_services;
    DirectLink &m_link;
    Environment m_environment;
    std::optional<DirectLink::PairCode> m_pairCode;
};

} // namespace pondry
