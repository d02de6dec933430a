/*
 * Builds complete sync engines inside one process and takes pairs of them through discovery and
 * pairing. The fixture owns one bus and hands it to the transport of each device it makes, which
 * is how they find each other. A test makes its devices, waits until one lists the other, then
 * pairs them by the code one side shows. The waits run the Qt event loop and give up after a fixed
 * time, so a test gets false rather than a hang.
 */
#pragma once

// Devices on one in-memory network, each with its own data folder, model, engine and adapter, as
// two computers running Pondry would have, each with its secrets in memory.

#include "Common/AppModel.h"
#include "Common/ShellServices.h"
#include "DeviceLink/DirectLink.h"
#include "DeviceLink/MemoryLinkTransport.h"
#include "Devices/DeviceSync.h"
#include "Pondry/Watchers/WatcherDoubles.h"
#include "Shelves/ShelfViewModel.h"

#include "support/MemoryLinkSecrets.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace pondry::test {

// The order of the members matters: they are built from top to bottom and destroyed in reverse.
// The link refers to the transport and to what the secrets pointer holds, and the sync engine to
// the link, so each must stand below what it uses.
struct LinkedDevice
{
    // Takes over the secrets, which must not be null because the link gets a reference to them.
    // Nothing is started here: a test that builds a device directly has a link that is not
    // running.
    LinkedDevice(MemoryLinkBus &bus, const QString &name, DeviceSyncEnvironment environment = {},
                 std::unique_ptr<LinkSecrets> keptSecrets = std::make_unique<MemoryLinkSecrets>())
        : model(dir.filePath(QStringLiteral("data")))
        , coordinator(model)
        , transport(bus, QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256))
        , secrets(std::move(keptSecrets))
        , link(transport, *secrets)
        , sync(model, services, link, std::move(environment))
    {
        services.coordinator = &coordinator;
        AppSettings settings = model.settings();
        settings.deviceName = name;
        model.setSettings(settings);
    }

    // A shelf of the given files in this device's library, with its view model.
    std::unique_ptr<ShelfViewModel> shelfOf(const QStringList &paths)
    {
        QList<ShelfItem> items;
        for (const QString &path : paths)
            items.append(ShelfItem::make(QUrl::fromLocalFile(path)));
        ShelfLibrary library = model.library();
        const QUuid id = library.newShelf(items, ShelfSort::dateAdded);
        // The new shelf exists just in the local copy until this call, so it must come before the
        // view model that looks the shelf up by id.
        model.setLibrary(library);
        return std::make_unique<ShelfViewModel>(id, model);
    }

    QTemporaryDir dir;
    AppModel model;
    ShellServices services;
    RecordingCoordinator coordinator;
    MemoryLinkTransport transport;
    std::unique_ptr<LinkSecrets> secrets;
    DirectLink link;
    DeviceSync sync;
};

class LinkedDevices : public ::testing::Test
{
protected:
    std::unique_ptr<LinkedDevice> device(const QString &name, DeviceSyncEnvironment environment = {},
                                         std::unique_ptr<LinkSecrets> secrets = std::make_unique<MemoryLinkSecrets>())
    {
        auto made = std::make_unique<LinkedDevice>(bus, name, std::move(environment), std::move(secrets));
        made->sync.start();
        return made;
    }

    static std::optional<DirectLink::Nearby> nearbyOn(const LinkedDevice &on, const QString &id)
    {
        for (const DirectLink::Nearby &device : on.link.nearby()) {
            if (device.id == id)
                return device;
        }
        return std::nullopt;
    }

    static bool waitNearby(const LinkedDevice &on, const LinkedDevice &other)
    {
        return QTest::qWaitFor([&] { return nearbyOn(on, other.link.ownId()).has_value(); }, 10000);
    }

    // A device missing from the send targets counts as not there yet, even when waiting for it to
    // become unreachable: it has to be listed with the wanted state.
    static bool waitReachable(const LinkedDevice &on, const LinkedDevice &other, bool reachable = true)
    {
        return QTest::qWaitFor(
            [&] {
                for (const SendTarget &target : on.link.sendTargets()) {
                    if (target.id == other.link.ownId())
                        return target.nearby == reachable;
                }
                return false;
            },
            10000);
    }

    // `shower` shows a code; `typer` pairs with it by that code, as a user at both would.
    static bool pair(LinkedDevice &typer, LinkedDevice &shower)
    {
        // Must come first: the code read below exists once it has been shown.
        shower.sync.showPairingCode();
        if (!waitNearby(typer, shower))
            return false;
        std::optional<bool> paired;
        typer.link.pair(*nearbyOn(typer, shower.link.ownId()), shower.sync.pairCode()->code,
                        [&](bool ok) { paired = ok; });
        QTest::qWaitFor([&] { return paired.has_value(); }, 30000);
        // No answer within the time counts as a failed pairing. Both directions are awaited
        // because each side learns of the other by itself.
        return paired.value_or(false) && waitReachable(typer, shower) && waitReachable(shower, typer);
    }

    // As a member of the fixture it outlives the devices that are locals of a test.
    MemoryLinkBus bus;
};

} // namespace pondry::test
