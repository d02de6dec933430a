#pragma once

#include "model/ShelfItem.h"

#include <QCoreApplication>
#include <QList>
#include <QString>

#include <functional>

namespace pondry {

class ShelfViewModel;

// A paired device as menus offer it.
struct DeviceEntry
{
    QString id;
    QString name;
    QString symbol; // the symbol of its kind
    bool nearby = false;
    friend bool operator==(const DeviceEntry &, const DeviceEntry &) = default;
};

// The device link's application side.
class DeviceSyncInterface
{
public:
    virtual ~DeviceSyncInterface() = default;
    // The paired devices items can be sent to, in the link's order (nearby first, then by
    // name); none while the link is not there.
    virtual QList<DeviceEntry> sendTargets() const { return {}; }
    // Sends the items from a shelf to the paired device with the id, looked up again now; a
    // device no longer paired gets nothing. Progress and outcome show on the shelf.
    virtual void sendTo(const QString &deviceID, const QList<ShelfItem> &items, ShelfViewModel &vm)
    {
        Q_UNUSED(deviceID);
        Q_UNUSED(items);
        Q_UNUSED(vm);
    }
    // Starts the link with its stored pairings and the device name from the settings.
    virtual void configure() = 0;
    // The title of the send-to-device quick action: "Send to " and the device's name when exactly
    // one device can be sent to, else "Send to Device".
    virtual QString sendTitle() const
    {
        return QCoreApplication::translate("DeviceSync", "Send to Device");
    }
    // Sends the items from a shelf: with no paired device a notice on the shelf, with one a send
    // at once, with several a menu of devices at the pointer. Progress and outcome show on the
    // shelf. `done` gets whether the items were sent (false when the menu was dismissed, no
    // device is paired or the send failed). A link that cannot send completes at once with false.
    virtual void showSendMenu(const QList<ShelfItem> &items, ShelfViewModel &vm, std::function<void(bool sent)> done)
    {
        Q_UNUSED(items);
        Q_UNUSED(vm);
        if (done)
            done(false);
    }
};

} // namespace pondry
