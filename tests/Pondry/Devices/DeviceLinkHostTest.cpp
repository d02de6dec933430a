/*
 * Drives a DeviceLinkHost whose transport factory only stores its ready callback, so each test
 * decides when the link becomes available and with what result. load() hands that callback over;
 * one test then calls it with an in-memory transport, the other with a null transport and a
 * reason. Both build the pane beforehand, so a page that is already open has to follow the
 * outcome.
 */
#include "Pondry/Devices/DeviceTestFixture.h"

#include "Devices/DeviceLinkHost.h"
#include "Devices/DevicesPane.h"
#include "Shelves/ShelfViewModel.h"

#include <QLabel>

using namespace pondry;
using namespace pondry::test;

namespace {

// The key arrives from the keyring some time after launch, or never.
class DeviceLinkHostTest : public LinkedDevices
{
protected:
    DeviceLinkHostTest()
        : model(dir.filePath(QStringLiteral("data")))
        , host(model, services, std::make_unique<MemoryLinkSecrets>(),
               [this](QObject *, LinkSecrets &, DeviceLinkHost::TransportReady ready) { pending = std::move(ready); })
    {
        services.coordinator = &coordinator;
    }

    QTemporaryDir dir;
    AppModel model;
    ShellServices services;
    RecordingCoordinator coordinator{model};
    // Declared ahead of host, so it exists before the factory can store into it and is destroyed
    // after the host.
    DeviceLinkHost::TransportReady pending;
    DeviceLinkHost host;
};

TEST_F(DeviceLinkHostTest, AStartAskedForBeforeTheKeyArrivesHappensOnceItDoes)
{
    host.load();
    ASSERT_TRUE(pending);
    host.configure();
    EXPECT_EQ(host.sync(), nullptr);
    EXPECT_EQ(host.sendTitle(), QStringLiteral("Send to Device"));

    std::unique_ptr<QWidget> page(host.makePane());
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("devicesWaiting"))->text(),
              QStringLiteral("The device link is still starting."));

    // configure() ran while there was no sync, and its request to start takes effect only now.
    pending(std::make_unique<MemoryLinkTransport>(bus, QByteArray(32, 'h')), {});
    ASSERT_NE(host.sync(), nullptr);
    EXPECT_TRUE(host.link()->isRunning());
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("devicesWaiting")), nullptr);
    EXPECT_NE(page->findChild<DevicesPane *>(), nullptr);
}

TEST_F(DeviceLinkHostTest, WithoutAKeySendingAndThePaneSayWhy)
{
    host.load();
    std::unique_ptr<QWidget> page(host.makePane());
    pending(nullptr, QStringLiteral("No keyring."));
    EXPECT_EQ(host.sync(), nullptr);
    EXPECT_EQ(page->findChild<QLabel *>(QStringLiteral("devicesWaiting"))->text(), QStringLiteral("No keyring."));

    ShelfLibrary library = model.library();
    const QUuid id = library.newShelf({ShelfItem::make(QUrl::fromLocalFile(QStringLiteral("/x")))}, ShelfSort::dateAdded);
    model.setLibrary(library);
    ShelfViewModel vm(id, model);
    std::optional<bool> sent;
    // The callback has to run before this call returns, since sent is checked next without an
    // event loop turning.
    host.showSendMenu(vm.actionTargets(), vm, [&](bool ok) { sent = ok; });
    EXPECT_EQ(sent, false);
    EXPECT_EQ(vm.notification(), QStringLiteral("Couldn't send: No keyring."));
}

} // namespace
