#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace pondry {

class DeviceLinkHost;
struct ShellServices;

// What the end-to-end tests of the device link ask a running program over its session bus: they
// work the Devices pane's own controls, as a user would, and read what it shows. Only test builds
// register it (see DevicesWiring).
class DevicesTestHook : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.pondry.Pondry.DevicesTest")

public:
    static constexpr const char *objectPath = "/org/pondry/Pondry/DevicesTest";

    DevicesTestHook(DeviceLinkHost &host, ShellServices &services, QObject *parent = nullptr);

public Q_SLOTS:
    QString ownId() const;
    // Presses "Show Pairing Code" and reads the code the pane shows; empty while there is no pane.
    QString showPairingCode();
    // The ids of the nearby rows, in the pane's order.
    QStringList nearby();
    // Types the code into the device's nearby row and presses "Pair"; false when the row is not
    // there or "Pair" is not offered.
    bool enterCode(const QString &id, const QString &code);
    // The message under a nearby row; empty when there is none.
    QString pairingStatus(const QString &id);
    // "<id>|<status>" for every paired device the pane lists.
    QStringList paired();
    bool forget(const QString &id);
    // The ids of the devices connected and authenticated now.
    QStringList connected() const;
    // Send to Device from the shelf with that id, as its quick action does; false when there is
    // no such shelf. How it ended shows in lastSend().
    bool sendShelf(const QString &shelfId);
    // "sent", or "failed: " and the shelf's notice, for the last send; empty while it runs.
    QString lastSend() const { return m_lastSend; }

private:
    class DevicesPane *pane();

    DeviceLinkHost &m_host;
    ShellServices &m_services;
    QString m_lastSend;
};

} // namespace pondry
