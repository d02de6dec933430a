// The Devices pane offscreen, over engines on the in-memory network: the rules of its controls
// and the pairing a user does through it.

#include "Pondry/Devices/DeviceTestFixture.h"

#include "Devices/DevicesPane.h"
#include "Devices/NearbyPairRow.h"
#include "Devices/PeerNameLabel.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace pondry;
using namespace pondry::test;

namespace {

// A missing control is recorded as a failure but does not end the test, and null goes back to the
// caller.
template <class W>
W *child(QWidget *root, const QString &name)
{
    W *found = root->findChild<W *>(name);
    EXPECT_NE(found, nullptr) << "no control named " << name.toStdString();
    return found;
}

// Goes by isHidden rather than isVisible, so rows count even in a pane that was never put on
// screen.
QStringList pairedNames(QWidget *pane)
{
    QStringList names;
    for (QWidget *row : pane->findChildren<QWidget *>()) {
        if (row->objectName().startsWith(QLatin1String("paired:")) && !row->isHidden())
            names << row->findChild<QLabel *>(QStringLiteral("name"))->text();
    }
    return names;
}

TEST(NearbyPairRow, PairIsOfferedForSixNumberCharactersAndTheCodeLosesOnlyOuterBlanks)
{
    struct Case
    {
        const char *typed;
        bool offered;
        const char *sent;
    };
    // What counts is the number of number characters, not the length: "12-34-56" has eight
    // characters but six digits, so it is offered and sent with its dashes. Spaces and tabs are
    // cut at the ends, a leading line break is not, and a blank in the middle stays. The
    // Arabic-Indic digits count as numbers too. Trimming does not depend on the count: "12345"
    // comes back whole although it is not offered.
    for (const Case &c : {Case{"123456", true, "123456"}, Case{" 123456", true, "123456"},
                          Case{"\t123456  ", true, "123456"}, Case{"123 456", true, "123 456"},
                          Case{"12345", false, "12345"}, Case{"1234567", false, "1234567"},
                          Case{"12-34-56", true, "12-34-56"}, Case{"\n123456", true, "\n123456"},
                          Case{"\u0661\u0662\u0663\u0664\u0665\u0666", true, "\u0661\u0662\u0663\u0664\u0665\u0666"},
                          Case{"", false, ""}}) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(NearbyPairRow::canPair(QString::fromUtf8(c.typed)), c.offered);
        EXPECT_EQ(NearbyPairRow::trimmedCode(QString::fromUtf8(c.typed)), QString::fromUtf8(c.sent));
    }
}

TEST(DeviceSymbols, UnknownKindsAreComputersWhenPairedAndPhonesWhenNearby)
{
    // The last row is the unknown kind: the same "watch" gives a computer in the paired list and a
    // phone in the nearby list, so the two functions cannot share one fallback.
    for (const auto &[kind, paired, nearby] :
         {std::tuple{"mac", "laptopcomputer", "laptopcomputer"}, std::tuple{"iphone", "iphone", "iphone"},
          std::tuple{"ipad", "ipad", "ipad"}, std::tuple{"watch", "laptopcomputer", "iphone"}}) {
        EXPECT_EQ(DeviceSync::symbolForKind(QLatin1String(kind)), QLatin1String(paired));
        EXPECT_EQ(NearbyPairRow::symbolForKind(QLatin1String(kind)), QLatin1String(nearby));
    }
}

TEST(DevicesPaneQr, ThePairingAddressEncodesAtEightPixelsAModule)
{
    const std::optional<QImage> image =
        DevicesPane::qrCodeImage(QStringLiteral("pondry://pair?code=012345&mac=7C1D2E3F-0000-4000-8000-000000000001"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), image->height());
    // At eight pixels a module, 33 modules make an image 264 pixels wide; a remainder would mean a
    // module of uneven size.
    EXPECT_EQ(image->width() % 8, 0);
    // A version 4 symbol or more: 33 modules and up, with the finder pattern's dark corner.
    EXPECT_GE(image->width() / 8, 33);
    // A dark pixel in the very corner also shows that the image has no light margin of its own.
    EXPECT_EQ(image->pixelColor(0, 0), QColor(Qt::black));
    // The finder pattern is seven modules wide, so module 7 of the top row is the light gap beside
    // it. Its middle lies at x = 7 * 8 + 4 = 60, y = 4.
    EXPECT_EQ(image->pixelColor(7 * 8 + 4, 4), QColor(Qt::white));
    // Lower-case letters need byte mode, where the largest QR symbol holds 2,953 bytes, so 8,000
    // of them give no image.
    EXPECT_FALSE(DevicesPane::qrCodeImage(QString(8000, QLatin1Char('x'))));
}

TEST_F(LinkedDevices, NameSavesAsTypedAndReturnAnnouncesIt)
{
    // Built directly rather than through device(), which would start the engine: the check below
    // that typing leaves the link stopped needs one that is not running yet.
    LinkedDevice desk(bus, QStringLiteral("Desk"));
    DevicesPane pane(desk.model, desk.sync);
    auto *name = child<QLineEdit>(&pane, QStringLiteral("deviceName"));
    EXPECT_EQ(name->text(), QStringLiteral("Desk"));
    EXPECT_EQ(child<QLabel>(&pane, QStringLiteral("noPairedDevices"))->text(), QStringLiteral("No paired devices yet."));
    EXPECT_TRUE(pairedNames(&pane).isEmpty());

    // With the old name selected, the first key replaces it.
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Studio"));
    EXPECT_EQ(desk.model.settings().deviceName, QStringLiteral("Studio"));
    EXPECT_FALSE(desk.link.isRunning()) << "typing alone does not restart the link";
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(desk.link.isRunning());

    auto *receive = child<QCheckBox>(&pane, QStringLiteral("receiveFromDevices"));
    EXPECT_TRUE(receive->isChecked());
    receive->click();
    // Read again after the click: the check box must change its own setting on top of the current
    // ones, so the name typed a moment ago has to survive it.
    AppSettings expected = desk.model.settings();
    EXPECT_FALSE(expected.receiveFromDevices);
    EXPECT_EQ(expected.deviceName, QStringLiteral("Studio"));
}

TEST_F(LinkedDevices, ShowPairingCodeShowsTheCodeItsExpiryAndTheAddressAsAQrCode)
{
    LinkedDevice desk(bus, QStringLiteral("Desk"));
    DevicesPane pane(desk.model, desk.sync);
    auto *code = child<QLabel>(&pane, QStringLiteral("pairCode"));
    EXPECT_TRUE(code->isHidden());
    EXPECT_TRUE(child<QWidget>(&pane, QStringLiteral("qrRow"))->isHidden());

    // The click acts at once: the code, its expiry and the QR row are checked without running the
    // event loop in between.
    child<QPushButton>(&pane, QStringLiteral("showPairingCode"))->click();
    ASSERT_TRUE(desk.sync.pairCode());
    EXPECT_FALSE(code->isHidden());
    EXPECT_EQ(code->text(), desk.sync.pairCode()->code);
    EXPECT_TRUE(child<QLabel>(&pane, QStringLiteral("validUntil"))->text().startsWith(QLatin1String("valid until ")));
    EXPECT_FALSE(child<QWidget>(&pane, QStringLiteral("qrRow"))->isHidden());
    EXPECT_EQ(child<QWidget>(&pane, QStringLiteral("qrCode"))->size(), QSize(144, 144));

    // Whether a second click keeps the code or makes another, the label must match the one the
    // engine holds now.
    child<QPushButton>(&pane, QStringLiteral("showPairingCode"))->click();
    EXPECT_EQ(code->text(), desk.sync.pairCode()->code);
}

// A wrong code fails with the pane's message and keeps what was typed; the right one pairs, the
// row leaves the nearby list and the device is listed as paired; Forget removes it at once.
TEST_F(LinkedDevices, PairingFromANearbyRowThenForgetting)
{
    auto desk = device(QStringLiteral("Desk"));
    // A name with markup in it: the row has to show the tags as typed, not turn the name bold.
    auto laptop = device(QStringLiteral("<b>Laptop</b>"));
    DevicesPane pane(desk->model, desk->sync);
    laptop->sync.showPairingCode();
    const QString rowName = QStringLiteral("nearby:") + laptop->link.ownId();
    // Rows appear once the beacon has been heard, so the row is awaited. The test stops here
    // without it, since the lines below use the pointer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.findChild<NearbyPairRow *>(rowName) != nullptr; }, 10000));
    NearbyPairRow *row = pane.findChild<NearbyPairRow *>(rowName);
    auto *name = child<QLabel>(row, QStringLiteral("name"));
    EXPECT_EQ(name->text(), QStringLiteral("<b>Laptop</b>"));
    EXPECT_EQ(name->textFormat(), Qt::PlainText);

    auto *typed = child<QLineEdit>(row, QStringLiteral("code"));
    auto *pairButton = child<QPushButton>(row, QStringLiteral("pair"));
    auto *status = child<QLabel>(row, QStringLiteral("status"));
    const QString right = laptop->sync.pairCode()->code;
    // Chosen from the right code so that the two can never be equal: 000000 is wrong unless it is
    // the right one, and then 111111 is used.
    const QString wrong = right == QLatin1String("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    // Five digits first, then the sixth: the button has to turn on exactly with the last one. All
    // digits of the wrong code are the same, so the two parts together make it up.
    QTest::keyClicks(typed, wrong.left(5));
    EXPECT_FALSE(pairButton->isEnabled());
    QTest::keyClicks(typed, wrong.right(1));
    ASSERT_TRUE(pairButton->isEnabled());
    pairButton->click();
    // The message is hidden until an attempt has failed, so its appearing marks the end of the
    // pairing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !status->isHidden(); }, 30000));
    EXPECT_EQ(status->text(), DirectLink::description(DirectLink::DirectError::rejected));
    EXPECT_EQ(typed->text(), wrong);
    QTest::keyClick(typed, Qt::Key_Backspace);
    EXPECT_FALSE(status->isHidden()) << "the message stays until the next pairing ends";

    typed->clear();
    // Seven characters with the leading blank; the pairing succeeds because the blank is cut
    // before the code is sent.
    QTest::keyClicks(typed, QStringLiteral(" ") + right);
    pairButton->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pairedNames(&pane) == QStringList{QStringLiteral("<b>Laptop</b>")}; }, 30000));
    // Awaited apart from the paired list, as the nearby row need not go at the same moment.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.findChild<NearbyPairRow *>(rowName) == nullptr; }, 10000));
    EXPECT_TRUE(pane.findChild<QLabel *>(QStringLiteral("noPairedDevices")) == nullptr);
    QWidget *paired = child<QWidget>(&pane, QStringLiteral("paired:") + laptop->link.ownId());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Looked up afresh on each try, because the pane may have replaced the row, and a
            // pointer kept from before would then be stale.
            paired = pane.findChild<QWidget *>(QStringLiteral("paired:") + laptop->link.ownId());
            return paired && paired->findChild<QLabel *>(QStringLiteral("status"))->text() == QLatin1String("Nearby");
        },
        10000));

    // No waiting from here on: the row, the trust and the empty-list label must all have changed
    // by the time the click returns.
    paired->findChild<QPushButton *>(QStringLiteral("forget"))->click();
    EXPECT_TRUE(pairedNames(&pane).isEmpty());
    EXPECT_TRUE(desk->link.trusted().isEmpty());
    EXPECT_NE(pane.findChild<QLabel *>(QStringLiteral("noPairedDevices")), nullptr);
}


// A peer's name of the longest kind, led by a right-to-left override: shown without the
// override, cut with an ellipsis, and never pushing Pair or Forget out of the pane.
TEST_F(LinkedDevices, ALongOrDirectionTurningNameKeepsTheRowsControlsInView)
{
    // The override and 59 wide letters make 60 characters.
    const QString hostile = QChar(0x202E) + QString(59, QLatin1Char('W'));
    auto desk = device(QStringLiteral("Desk"));
    auto laptop = device(hostile);
    DevicesPane pane(desk->model, desk->sync);
    // The width is fixed and the pane shown so that the layout has to squeeze the name for real.
    pane.resize(560, 500);
    pane.show();
    laptop->sync.showPairingCode();
    const QString rowName = QStringLiteral("nearby:") + laptop->link.ownId();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.findChild<NearbyPairRow *>(rowName) != nullptr; }, 10000));
    // Maps the widget's corner into the pane and asks for its whole rectangle to lie inside, so a
    // button cut off at the edge fails too.
    auto within = [&](QWidget *widget) {
        const QRect inPane(widget->mapTo(&pane, QPoint(0, 0)), widget->size());
        return pane.rect().contains(inPane);
    };
    // The cast is unchecked: it holds as long as the label called "name" is a PeerNameLabel in
    // both kinds of row.
    auto shown = [](QWidget *row) { return static_cast<PeerNameLabel *>(row->findChild<QLabel *>(QStringLiteral("name"))); };
    // Laid out: the row's layout requests are handled, not waited for.
    const auto laidOut = [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); };
    NearbyPairRow *row = pane.findChild<NearbyPairRow *>(rowName);
    laidOut();
    EXPECT_TRUE(within(child<QPushButton>(row, QStringLiteral("pair"))));
    // The label keeps the full name without the override in text(), while shownText() is what fits
    // and ends in the ellipsis.
    EXPECT_EQ(shown(row)->text(), QString(59, QLatin1Char('W')));
    EXPECT_TRUE(shown(row)->shownText().endsWith(QChar(0x2026))) << shown(row)->shownText().toStdString();

    QTest::keyClicks(child<QLineEdit>(row, QStringLiteral("code")), laptop->sync.pairCode()->code);
    child<QPushButton>(row, QStringLiteral("pair"))->click();
    QWidget *paired = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        paired = pane.findChild<QWidget *>(QStringLiteral("paired:") + laptop->link.ownId());
        return paired != nullptr;
    }, 30000));
    // The rows are made again as the link's state settles: whichever is there now is laid out.
    paired = pane.findChild<QWidget *>(QStringLiteral("paired:") + laptop->link.ownId());
    ASSERT_TRUE(paired);
    // The paired row is new, so its layout has to be brought up to date before its geometry means
    // anything.
    laidOut();
    EXPECT_TRUE(within(paired->findChild<QPushButton *>(QStringLiteral("forget"))));
    EXPECT_FALSE(shown(paired)->shownText().contains(QChar(0x202E)));
    EXPECT_TRUE(shown(paired)->shownText().endsWith(QChar(0x2026)));
}

} // namespace
