/*
 * Checks how device sync makes pairing codes, turns received batches into shelves and sends
 * shelves between LinkedDevice instances on the fixture's shared bus. The early tests call single
 * steps such as showPairingCode() and receive() directly, while the later ones pair devices first
 * and send through showSendMenu(). A send reports through its callback, so tests hold the answer
 * in an empty optional and turn the event loop until it is filled. The receiving side shows its
 * result in its coordinator's newShelves and in its model's library, and is waited for separately.
 */
#include "Pondry/Devices/DeviceTestFixture.h"

#include "Common/DiagnosticLog.h"
#include "support/TempDataDir.h"
#include "Shelves/ShelfViewModel.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMenu>
#include <QUrlQuery>

using namespace pondry;
using namespace pondry::test;

namespace {

// Creates missing parent folders first, because QFile doesn't. Returning the path lets a call sit
// directly inside a shelfOf() list. The file is flushed and closed when it goes out of scope,
// before the caller uses it.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// A file that can't be opened gives an empty array, the same as an empty file.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::optional<QString> notice(const ShelfViewModel &vm)
{
    return vm.notification();
}

TEST(PairingCode, EveryDrawIsSixDigitsWithItsLeadingZeros)
{
    // Pads on the left with zeros: 7 becomes "000007" and 99999 becomes "099999", while 100000
    // already fills six digits.
    for (const auto &[draw, code] : {std::pair{0u, "000000"}, std::pair{7u, "000007"}, std::pair{99999u, "099999"},
                                     std::pair{100000u, "100000"}, std::pair{999999u, "999999"}})
        EXPECT_EQ(DeviceSync::formatCode(draw), QLatin1String(code));
    // The draws are random, so the range is sampled. The bound is exclusive: 999999 is the largest
    // value that still fits six digits.
    for (int i = 0; i < 1000; ++i)
        ASSERT_LT(DeviceSync::secureDraw(), 1000000u);
}

TEST_F(LinkedDevices, ShowingACodeStartsTheLinkAndReplacesTheLastCode)
{
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00Z"), Qt::ISODate);
    quint32 next = 4321;
    DeviceSyncEnvironment environment;
    environment.now = [&] { return now; };
    // Both closures capture by reference, so assigning next later changes the following code
    // without rebuilding the device.
    environment.draw = [&] { return next; };
    LinkedDevice device(bus, QStringLiteral("Desk"), environment);
    ASSERT_FALSE(device.link.isRunning());
    EXPECT_FALSE(device.sync.pairCode());

    device.sync.showPairingCode();
    EXPECT_TRUE(device.link.isRunning());
    // The draw 4321 is padded to "004321", and the code expires 600 seconds after the fixed clock,
    // at 10:10:00Z. Sync and link must hold the same code and expiry.
    const DirectLink::PairCode first{QStringLiteral("004321"), now.addSecs(600)};
    EXPECT_EQ(device.sync.pairCode(), first);
    EXPECT_EQ(device.link.pairCode(), first);

    next = 765432;
    device.sync.showPairingCode();
    EXPECT_EQ(device.sync.pairCode()->code, QStringLiteral("765432"));
    EXPECT_EQ(device.link.pairCode()->code, QStringLiteral("765432"));

    // The address is built from the code passed in, not from the current one, which is 765432 by
    // now.
    const std::optional<QUrl> address = device.sync.pairingURL(QStringLiteral("004321"));
    ASSERT_TRUE(address);
    EXPECT_EQ(address->toString(), QStringLiteral("pondry://pair?code=004321&mac=") + device.link.ownId());
    // 36 characters is a UUID without braces: 32 hex digits and four hyphens.
    EXPECT_EQ(device.link.ownId().size(), 36);
}

TEST_F(LinkedDevices, AReceivedBatchBecomesANamedShelfAndALogLine)
{
    auto office = device(QStringLiteral("Office iMac"));
    const DirectLink::Peer from{QStringLiteral("A0000000-0000-4000-8000-000000000000"), QStringLiteral("Office iMac"),
                                QStringLiteral("mac"), QString()};
    const QStringList paths{QStringLiteral("/in/1"), QStringLiteral("/in/2"), QStringLiteral("/in/3")};
    TempDataDir logFolder;
    DiagnosticLog::isEnabled().setValue(true);
    // Starts from no log file, so the count of three lines below can come only from this test's
    // batches.
    QFile::remove(DiagnosticLog::logFilePath());

    struct Case
    {
        QString title;
        QString shelf;
    };
    // A title is used as it stands, even when it equals the sender's name. Only an empty title
    // falls back to "From " and the peer's name.
    for (const Case &c : {Case{QStringLiteral("Holiday"), QStringLiteral("Holiday")},
                          Case{QString(), QStringLiteral("From Office iMac")},
                          Case{QStringLiteral("Office iMac"), QStringLiteral("Office iMac")}}) {
        SCOPED_TRACE(c.shelf.toStdString());
        office->sync.receive(from, c.title, paths);
        ASSERT_FALSE(office->coordinator.newShelves.isEmpty());
        // Taking the entry out leaves the list empty, so the next round's check can't pass on this
        // round's shelf.
        const QList<ShelfItem> items = office->coordinator.newShelves.takeLast();
        ASSERT_EQ(items.size(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(items[i].url, QUrl::fromLocalFile(paths[i]));
            EXPECT_EQ(items[i].origin, ShelfItem::Origin::file);
        }
        EXPECT_EQ(office->model.library().open.last().customName, c.shelf);
    }
    // Log lines may still be on their way to disk, and reading before they are written could count
    // too few.
    DiagnosticLog::waitForPendingWrites();
    const QByteArray log = readFile(DiagnosticLog::logFilePath());
    EXPECT_EQ(log.count("[devices] direct: 3 item(s) from Office iMac\n"), 3) << log.constData();

    // A hostile name cannot start a log line of its own.
    office->sync.receive({from.id, QStringLiteral("Evil\n2026 [devices] forged"), from.kind, {}}, QString(), paths);
    DiagnosticLog::waitForPendingWrites();
    // The searched text begins with the newline, so the name's words may still appear inside a
    // line, just not at the start of one.
    EXPECT_FALSE(readFile(DiagnosticLog::logFilePath()).contains("\n2026 [devices] forged"));
    DiagnosticLog::isEnabled().setValue(false);
    // Emptied so that the final check sees only what the refused batch would add.
    office->coordinator.newShelves.clear();

    AppSettings settings = office->model.settings();
    settings.receiveFromDevices = false;
    office->model.setSettings(settings);
    // Counted after the setting is changed, so the comparison covers the receive() call alone.
    const qsizetype shelves = office->model.library().open.size();
    office->sync.receive(from, QStringLiteral("Ignored"), paths);
    EXPECT_EQ(office->model.library().open.size(), shelves);
    EXPECT_TRUE(office->coordinator.newShelves.isEmpty());
}

TEST_F(LinkedDevices, ABatchOfNoFilesOpensAnEmptyShelf)
{
    auto office = device(QStringLiteral("Office iMac"));
    const DirectLink::Peer from{QStringLiteral("A0000000-0000-4000-8000-000000000000"), QStringLiteral("Office iMac"),
                                QStringLiteral("mac"), QString()};
    // An empty path list isn't treated as a failure: the shelf opens with its title and no items.
    office->sync.receive(from, QStringLiteral("Nothing yet"), {});
    ASSERT_EQ(office->coordinator.newShelves.size(), 1);
    EXPECT_TRUE(office->coordinator.newShelves.first().isEmpty());
    EXPECT_EQ(office->model.library().open.last().customName, QStringLiteral("Nothing yet"));
}

// With "Receive files from my other devices" off, nothing is written and the sender is told the
// shelf did not arrive.
TEST_F(LinkedDevices, WithReceivingOffTheFilesAreRefusedAndTheSenderHearsSo)
{
    auto desk = device(QStringLiteral("Desk"));
    auto laptop = device(QStringLiteral("Laptop"));
    ASSERT_TRUE(pair(*desk, *laptop));
    AppSettings settings = laptop->model.settings();
    // Switched off on the receiver only, after pairing, so the refusal comes from this setting and
    // not from a missing pairing.
    settings.receiveFromDevices = false;
    laptop->model.setSettings(settings);

    auto shelf = desk->shelfOf({writeFile(desk->dir.filePath(QStringLiteral("out/a.bin")), QByteArray(300000, 'a'))});
    std::optional<bool> sent;
    desk->sync.showSendMenu(shelf->actionTargets(), *shelf, [&](bool ok) { sent = ok; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent.has_value(); }, 30000));
    EXPECT_FALSE(*sent);
    // The sender may hear the answer before the laptop has finished its own work, so late shelves
    // or files get a moment to show up.
    QTest::qWait(200);
    EXPECT_TRUE(laptop->coordinator.newShelves.isEmpty());
    QStringList left;
    // Hidden files are listed too, so a partial file under a dot name would also count as left
    // behind. Empty folders don't count.
    QDirIterator it(laptop->sync.inboxFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        left.append(it.next());
    EXPECT_EQ(left, QStringList());
}

TEST_F(LinkedDevices, WithNoPairedDeviceSendingSaysSoAndReportsNothingSent)
{
    auto desk = device(QStringLiteral("Desk"));
    auto shelf = desk->shelfOf({desk->dir.filePath(QStringLiteral("a.txt"))});
    std::optional<bool> sent;
    desk->sync.showSendMenu(shelf->actionTargets(), *shelf, [&](bool ok) { sent = ok; });
    // With nobody to send to, the callback runs before showSendMenu() returns, so no waiting is
    // needed.
    EXPECT_EQ(sent, false);
    EXPECT_EQ(notice(*shelf), QStringLiteral("Pair another computer first: Pondry Settings \u203a My Devices."));
    EXPECT_EQ(desk->sync.sendTitle(), QStringLiteral("Send to Device"));
}

// Pairing through the adapters' codes, a shelf of files and a folder sent without a menu to the
// one paired device, arriving there byte for byte as a new shelf named after the sent one.
TEST_F(LinkedDevices, AShelfSentToTheOnePairedDeviceArrivesAsANewShelf)
{
    auto desk = device(QStringLiteral("Desk"));
    auto laptop = device(QStringLiteral("Laptop"));
    ASSERT_TRUE(pair(*desk, *laptop));
    EXPECT_EQ(desk->sync.sendTitle(), QStringLiteral("Send to Laptop"));

    // 3 MiB plus 17 bytes is 3145745, an odd length, so the data can't divide evenly into blocks
    // of an even size.
    QByteArray big(3 * 1024 * 1024 + 17, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 + i / 4096);
    const QString first = writeFile(desk->dir.filePath(QStringLiteral("out/Report.pdf")), big);
    const QString folder = desk->dir.filePath(QStringLiteral("out/Photos"));
    writeFile(folder + QStringLiteral("/one.jpg"), "jpeg bytes");
    auto shelf = desk->shelfOf({first, folder});
    ShelfLibrary library = desk->model.library();
    // The rename is made on a local copy of the library, so it takes effect only once setLibrary()
    // puts the copy back.
    library.update(shelf->shelfID(), [](Shelf &s) { s.customName = QStringLiteral("Trip"); });
    desk->model.setLibrary(library);

    std::optional<bool> sent;
    desk->sync.showSendMenu(shelf->actionTargets(), *shelf, [&](bool ok) { sent = ok; });
    // Set before showSendMenu() returns: a single paired device is sent to directly, with no
    // choice to wait for.
    EXPECT_EQ(notice(*shelf), QStringLiteral("Sending to Laptop\u2026"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent.has_value(); }, 30000));
    EXPECT_TRUE(*sent);
    EXPECT_EQ(notice(*shelf), QStringLiteral("Sent to Laptop."));

    // The sender's success and the receiver's new shelf are separate events, so the second gets
    // its own wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !laptop->coordinator.newShelves.isEmpty(); }, 10000));
    const QList<ShelfItem> received = laptop->coordinator.newShelves.first();
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(readFile(received[0].url.toLocalFile()), big);
    EXPECT_EQ(received[0].url.fileName(), QStringLiteral("Report.pdf"));
    // A folder travels as one zip file named after it and isn't unpacked into the shelf. Items
    // keep the order they were sent in.
    EXPECT_EQ(received[1].url.fileName(), QStringLiteral("Photos.zip"));
    // The added slash keeps a sibling folder whose name merely begins like the inbox's from
    // matching.
    EXPECT_TRUE(received[0].url.toLocalFile().startsWith(laptop->sync.inboxFolder() + QLatin1Char('/')));
    EXPECT_EQ(laptop->model.library().open.last().customName, QStringLiteral("Trip"));
}

TEST_F(LinkedDevices, ADeviceThatIsGoneFailsTheSendAtOnceWithItsReason)
{
    auto desk = device(QStringLiteral("Desk"));
    auto laptop = device(QStringLiteral("Laptop"));
    ASSERT_TRUE(pair(*desk, *laptop));
    laptop.reset();
    // Destroying the laptop leaves the desk's pairing in place. The send must start only after the
    // desk has noticed the absence, or it would test a different path.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !desk->link.sendTargets().value(0).nearby; }, 10000));

    auto shelf = desk->shelfOf({writeFile(desk->dir.filePath(QStringLiteral("a.txt")), "a")});
    std::optional<bool> sent;
    desk->sync.showSendMenu(shelf->actionTargets(), *shelf, [&](bool ok) { sent = ok; });
    // One second rather than the 30 used elsewhere: the failure must come at once, not after a
    // connection attempt runs out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent.has_value(); }, 1000));
    EXPECT_FALSE(*sent);
    EXPECT_EQ(notice(*shelf),
              QStringLiteral("Couldn't send: ") + DirectLink::description(DirectLink::DirectError::notNearby));
}

TEST_F(LinkedDevices, SeveralDevicesAreOfferedInAMenuReachableFirstThenByName)
{
    QMenu *shown = nullptr;
    DeviceSyncEnvironment environment;
    // Replaces showing the menu with keeping its pointer, so the test can read and drive it. Every
    // send that needs a choice overwrites shown.
    environment.popUp = [&](QMenu *menu) { shown = menu; };
    auto desk = device(QStringLiteral("Desk"), environment);
    auto beta = device(QStringLiteral("beta"));
    auto upper = device(QStringLiteral("Alpha & Co"));
    auto lower = device(QStringLiteral("alpha"));
    for (LinkedDevice *other : {beta.get(), upper.get(), lower.get()})
        ASSERT_TRUE(pair(*desk, *other));
    upper.reset();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            int reachable = 0;
            for (const SendTarget &target : desk->link.sendTargets())
                reachable += target.nearby;
            // Three devices are paired and one is destroyed, so two reachable ones mean the link
            // has noticed.
            return reachable == 2;
        },
        10000));
    EXPECT_EQ(desk->sync.sendTitle(), QStringLiteral("Send to Device"));

    auto shelf = desk->shelfOf({writeFile(desk->dir.filePath(QStringLiteral("a.txt")), "a")});
    std::optional<bool> sent;
    desk->sync.showSendMenu(shelf->actionTargets(), *shelf, [&](bool ok) { sent = ok; });
    ASSERT_NE(shown, nullptr);
    QStringList titles;
    for (const QAction *entry : shown->actions()) {
        titles << entry->text();
        // A device that isn't nearby stays enabled as well and can still be chosen.
        EXPECT_TRUE(entry->isEnabled());
    }
    // "Alpha & Co" would come before "beta" by name, but being out of reach puts it last. Its
    // ampersand is doubled because a single one in an action's text marks a shortcut key.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("alpha \u2014 Nearby"), QStringLiteral("beta \u2014 Nearby"),
                                   QStringLiteral("Alpha && Co \u2014 Not nearby")}));
    // The item menu's Send to Device lists the same devices in the same order.
    QStringList offered;
    for (const DeviceEntry &target : desk->sync.sendTargets())
        offered << target.name + (target.nearby ? QStringLiteral(" (nearby)") : QString());
    EXPECT_EQ(offered, (QStringList{QStringLiteral("alpha (nearby)"), QStringLiteral("beta (nearby)"),
                                    QStringLiteral("Alpha & Co")}));

    // Closed without a choice: nothing sent, said once.
    int calls = 0;
    desk->sync.showSendMenu(shelf->actionTargets(), *shelf, [&](bool ok) {
        ++calls;
        sent = ok;
    });
    QPointer<QMenu> dismissed = shown;
    // Shown first, since a menu that was never visible has nothing to hide when closed.
    dismissed->popup(QPoint(0, 0));
    dismissed->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 30000));
    // One more turn of the event loop, so that a second report queued behind the first would be
    // counted.
    QTest::qWait(0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sent, false);

    // A chosen device gets the items.
    sent.reset();
    desk->sync.showSendMenu(shelf->actionTargets(), *shelf, [&](bool ok) { sent = ok; });
    shown->popup(QPoint(0, 0));
    // Index 1 is "beta" in the order checked above. The choice comes before the close, so the
    // closing that follows must not be reported as a dismissal.
    shown->actions().at(1)->trigger();
    shown->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent.has_value(); }, 30000));
    EXPECT_TRUE(*sent);
    EXPECT_EQ(notice(*shelf), QStringLiteral("Sent to beta."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !beta->coordinator.newShelves.isEmpty(); }, 10000));
    EXPECT_TRUE(lower->coordinator.newShelves.isEmpty());
}

} // namespace
