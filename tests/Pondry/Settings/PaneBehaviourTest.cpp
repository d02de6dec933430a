// What the panes do beyond binding a control to a field: confirmations, lists, service rows
// and the data folders.

#include "Settings/ActionsPane.h"
#include "Settings/ActivationPane.h"
#include "Settings/AdvancedPane.h"
#include "Settings/ApplicationPicker.h"
#include "Settings/GeneralPane.h"
#include "Settings/LinksPane.h"

#include "SettingsFixture.h"

#include "actions/ActionCatalog.h"
#include "model/FileSize.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>

using namespace pondry;
using namespace pondry::test;

namespace {

using PaneTest = SettingsFixture;

// Three clicks on one checkbox: the first is asked about and cancelled, the second asked about and
// confirmed, the third turns the setting off without a question. The setting is written after the
// answer, so a cancelled click has to put the checkbox back by itself.
TEST_F(PaneTest, ShowingInTheTaskbarAsksFirstAndHidingDoesNot)
{
    GeneralPane pane(environment);
    auto *dock = pane.findChild<QCheckBox *>("showInDock");
    // An answer is the position of a button in the alert, so 1 presses Cancel. It is used up by
    // the first alert: the next click finds no answer waiting and counts as confirmed.
    alerts.answers = {1};
    dock->click();
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].message, "Show Pondry in the taskbar?");
    EXPECT_EQ(alerts.shown[0].buttons, QStringList({"Show in Taskbar", "Cancel"}));
    EXPECT_FALSE(model->settings().showInDock);
    EXPECT_FALSE(dock->isChecked()) << "the switch shows off again";
    // The whole settings are compared with the defaults, so a cancelled click may not have touched
    // another field either.
    EXPECT_EQ(model->settings(), AppSettings()) << "nothing is written";

    dock->click();
    EXPECT_TRUE(model->settings().showInDock);
    dock->click();
    EXPECT_FALSE(model->settings().showInDock);
    EXPECT_EQ(alerts.shown.size(), 2) << "turning it off asks nothing";
}

TEST_F(PaneTest, TriggerPickersAreDisabledWhileTheirSwitchIsOffAndKeepTheirChoice)
{
    ActivationPane pane(environment);
    EXPECT_TRUE(pane.findChild<QCheckBox *>("shakeEnabled")->isChecked());
    // The slider holds whole numbers: the stored sensitivity of 0.5 stands at 500.
    EXPECT_EQ(pane.findChild<QSlider *>("shakeSensitivity")->value(), 500);
    EXPECT_TRUE(pane.findChild<QSlider *>("shakeSensitivity")->isEnabled());
    const auto picker = [&](const char *name) { return pane.findChild<QComboBox *>(name); };
    EXPECT_EQ(picker("edgeTriggerEdge")->currentText(), "Right edge");
    EXPECT_FALSE(picker("edgeTriggerEdge")->isEnabled());
    EXPECT_EQ(picker("modifierKey")->currentText(), "Alt");
    EXPECT_FALSE(picker("modifierKey")->isEnabled());
    EXPECT_EQ(picker("notchHighlight")->currentText(), "When the pointer reaches the notch");
    EXPECT_FALSE(picker("notchHighlight")->isEnabled());

    // Shift differs from the default Alt, so the last check can tell a kept choice from one that
    // fell back to the default. It is set while the switch is still off, when the picker itself
    // can't be used.
    changeSettings([](AppSettings &s) { s.modifierKey = AppSettings::ModifierKey::shift; });
    pane.findChild<QCheckBox *>("modifierActivation")->click();
    EXPECT_TRUE(picker("modifierKey")->isEnabled());
    pane.findChild<QCheckBox *>("shakeEnabled")->click();
    EXPECT_FALSE(pane.findChild<QSlider *>("shakeSensitivity")->isEnabled());
    EXPECT_EQ(model->settings().shakeSensitivity, 0.5);
    pane.findChild<QCheckBox *>("modifierActivation")->click();
    EXPECT_EQ(model->settings().modifierKey, AppSettings::ModifierKey::shift);
}

TEST_F(PaneTest, IgnoredAppsAreAddedOnceRemovedEverywhereAndNamedFromTheCatalogue)
{
    catalog.entries = {{"firefox", "Firefox Web Browser"}, {"Gimp", "GNU Image Manipulation Program"}};
    // An application the catalogue doesn't know, as after its removal from the computer. Adding
    // others must leave it in place, under its class.
    changeSettings([](AppSettings &s) { s.ignoredApps = {"org.deleted.App"}; });
    ActivationPane pane(environment);
    // Until the catalogue is read, and for an application it lacks, the class is the name.
    EXPECT_EQ(pane.applicationName("firefox"), "firefox");
    pane.addApplication("firefox");
    pane.addApplication("firefox");
    pane.addApplication("Gimp");
    EXPECT_EQ(model->settings().ignoredApps, QStringList({"org.deleted.App", "firefox", "Gimp"}));
    // The catalogue is read in the background, so the name changes from the class to the readable
    // one some time after the first question for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.applicationName("firefox") == "Firefox Web Browser"; }));
    EXPECT_EQ(pane.applicationName("org.deleted.App"), "org.deleted.App");

    // The remove buttons of the rows shown (replaced rows wait hidden for deletion).
    const auto rows = [&] {
        QStringList out;
        for (QToolButton *button : pane.findChildren<QToolButton *>()) {
            // The pane itself is not shown in this test, so isVisible() would be false for all its
            // rows; isHidden() tells the rows that were explicitly hidden. The prefix "remove:"
            // has seven characters, and what follows it is the class.
            if (button->objectName().startsWith("remove:") && !button->parentWidget()->isHidden())
                out.append(button->objectName().mid(7));
        }
        return out;
    };
    // A stored list may hold a duplicate that addApplication() would have refused. Both entries
    // get a row, and removing one of them takes out both, or the application would still be
    // ignored after its removal.
    changeSettings([](AppSettings &s) { s.ignoredApps = {"firefox", "Gimp", "firefox"}; });
    EXPECT_EQ(rows(), QStringList({"firefox", "Gimp", "firefox"}));
    for (QToolButton *button : pane.findChildren<QToolButton *>("remove:firefox")) {
        if (!button->parentWidget()->isHidden()) {
            button->click();
            // The click replaces the rows, so the buttons collected before it no longer stand for
            // what the pane shows.
            break;
        }
    }
    EXPECT_EQ(model->settings().ignoredApps, QStringList({"Gimp"}));
    EXPECT_EQ(rows(), QStringList({"Gimp"}));
}

TEST_F(PaneTest, ThePickerListsTheCatalogueAndAddsTheChosenApplication)
{
    catalog.entries = {{"firefox", "Firefox Web Browser"}, {"xterm", "xterm"}};
    ActivationPane pane(environment);
    pane.addApplication();
    ApplicationPicker *picker = pane.picker();
    ASSERT_NE(picker, nullptr);
    // The spy has to be in place before the event loop runs again: a signal sent earlier would go
    // unnoticed and the wait would time out.
    QSignalSpy loaded(picker, &ApplicationPicker::loaded);
    ASSERT_TRUE(loaded.wait());
    ASSERT_EQ(picker->list()->count(), 2);
    // The class is added in brackets where it differs from the name. For xterm both are the same,
    // so the next row shows it once.
    EXPECT_EQ(picker->list()->item(0)->text(), "Firefox Web Browser (firefox)");
    EXPECT_EQ(picker->list()->item(1)->text(), "xterm");
    EXPECT_FALSE(picker->buttons()->button(QDialogButtonBox::Ok)->isEnabled());

    // Cancelling adds nothing.
    picker->reject();
    EXPECT_TRUE(model->settings().ignoredApps.isEmpty());

    pane.addApplication();
    // The pane is asked for its picker again, since the cancelled one need not be the one now
    // open.
    picker = pane.picker();
    QSignalSpy loadedAgain(picker, &ApplicationPicker::loaded);
    ASSERT_TRUE(loadedAgain.wait());
    // OK is disabled until a row is chosen, and click() on a disabled button does nothing, so the
    // row comes first.
    picker->list()->setCurrentRow(1);
    picker->buttons()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(model->settings().ignoredApps, QStringList({"xterm"}));
}

// Both helpers turn what the pane offers into plain lists of action IDs, so that a test compares
// content and order at once: rowIDs() reads the chosen actions, menuIDs() those the add button's
// menu still has.
class ActionsPaneTest : public SettingsFixture
{
protected:
    QStringList rowIDs(const ActionsPane &pane) const
    {
        QStringList out;
        for (const ActionDescriptor &d : pane.chosen())
            out.append(rawValue(d.id));
        return out;
    }
    QStringList menuIDs(const ActionsPane &pane) const
    {
        QStringList out;
        // The menu's actions carry the ID as their object name; the text would be the readable
        // title.
        for (QAction *a : pane.addButton()->menu()->actions())
            out.append(a->objectName());
        return out;
    }
};

TEST_F(ActionsPaneTest, TheDefaultGridIsFullAndItsEndsCannotMoveOut)
{
    // Which services can run is fixed here, so the menu and the favourite switches checked below
    // don't depend on the fixture's defaults.
    registry.unavailable = {"service.dropbox", "service.gdrive", "service.onedrive"};
    ActionsPane pane(environment);
    EXPECT_EQ(rowIDs(pane), QStringList({"device.send", "airdrop", "link.copy", "mail", "compress", "copy", "reveal", "open"}));
    EXPECT_FALSE(pane.addButton()->isEnabled());
    EXPECT_FALSE(pane.findChild<QWidget *>("quick:device.send")->findChild<QToolButton *>("up")->isEnabled());
    EXPECT_TRUE(pane.findChild<QWidget *>("quick:device.send")->findChild<QToolButton *>("down")->isEnabled());
    EXPECT_FALSE(pane.findChild<QWidget *>("quick:open")->findChild<QToolButton *>("down")->isEnabled());
    EXPECT_TRUE(pane.findChild<QLabel *>("quickActionsFooter")->text().endsWith("Up to 8 actions; 8 chosen."));

    // A move outside the list stores nothing.
    pane.move(0, -1);
    // With eight rows the last position is 7, so this move aims at 8, just past the end, as the
    // one before aims at -1, just before the start.
    pane.move(7, +1);
    EXPECT_EQ(model->settings(), AppSettings());

    pane.findChild<QWidget *>("quick:mail")->findChild<QToolButton *>("remove")->click();
    EXPECT_TRUE(pane.addButton()->isEnabled());
    // The menu offers what can run and isn't in the grid: mail is back because it was just
    // removed, open is missing because it is still chosen, and Dropbox because it is unavailable.
    const QStringList offered = menuIDs(pane);
    EXPECT_TRUE(offered.contains("mail"));
    EXPECT_TRUE(offered.contains("service.s3"));
    EXPECT_FALSE(offered.contains("service.dropbox"));
    EXPECT_FALSE(offered.contains("open"));
    // No favourite switch for a link that cannot run.
    EXPECT_EQ(pane.findChild<QCheckBox *>("favorite:service.dropbox"), nullptr);
    EXPECT_NE(pane.findChild<QCheckBox *>("favorite:service.s3"), nullptr);
}

TEST_F(ActionsPaneTest, StoredJunkAndEntriesPastEightGoWithTheFirstEdit)
{
    // Eleven entries are stored. "shelf.clear" is no quick action and the second "copy" is a
    // duplicate, which leaves nine; the grid takes the first eight, up to "quicklook", and
    // "airdrop" is cut off.
    changeSettings([](AppSettings &s) {
        s.quickActions = {"shelf.clear", "copy", "copy", "mail", "open", "reveal", "compress", "rename",
                          "copy.paths", "quicklook", "airdrop"};
    });
    ActionsPane pane(environment);
    EXPECT_EQ(rowIDs(pane), QStringList({"copy", "mail", "open", "reveal", "compress", "rename", "copy.paths", "quicklook"}));
    EXPECT_FALSE(pane.addButton()->isEnabled());
    // The move works on the eight rows shown and stores that list, so the two dropped entries and
    // the ninth disappear from the settings along with the swap of copy and mail.
    pane.move(0, +1);
    EXPECT_EQ(model->settings().quickActions,
              QStringList({"mail", "copy", "open", "reveal", "compress", "rename", "copy.paths", "quicklook"}));
    pane.remove(ActionID::rename);
    // Removing rename left seven, so there is room for one more. Airdrop is appended as a new
    // choice; its earlier entry was already gone from the settings.
    pane.add(ActionCatalog::descriptor(ActionID::airdrop));
    EXPECT_EQ(model->settings().quickActions,
              QStringList({"mail", "copy", "open", "reveal", "compress", "copy.paths", "quicklook", "airdrop"}));
}

TEST_F(ActionsPaneTest, TurningTheGridOffHidesItsRowsAndKeepsTheList)
{
    ActionsPane pane(environment);
    // Without this the checks for hidden widgets would pass for nothing, as isVisible() is false
    // for the children of a window that isn't shown.
    pane.show();
    pane.findChild<QCheckBox *>("quickActionsEnabled")->click();
    EXPECT_FALSE(pane.findChild<QWidget *>("quickActions")->isVisible());
    EXPECT_FALSE(pane.findChild<QCheckBox *>("quickActionsKeepShelfOpen")->isVisible());
    EXPECT_FALSE(pane.addButton()->isVisible());
    EXPECT_TRUE(pane.findChild<QLabel *>("quickActionsFooter")->isVisible());
    EXPECT_EQ(model->settings().quickActions, AppSettings().quickActions);
}

TEST_F(ActionsPaneTest, AFavouriteSwitchedOnAgainComesLast)
{
    ActionsPane pane(environment);
    auto *copy = pane.findChild<QCheckBox *>("favorite:copy");
    // Copy is a favourite by default, so the first click switches it off. Its place in the list is
    // given up with it, which is why the second click appends it.
    copy->click();
    EXPECT_EQ(model->settings().favoriteActions, QStringList({"link.copy", "compress", "airdrop"}));
    copy->click();
    EXPECT_EQ(model->settings().favoriteActions, QStringList({"link.copy", "compress", "airdrop", "copy"}));
}

TEST_F(PaneTest, LinkServicesAreMarkedUntilSetUpAndAnUnofferedOneStaysStored)
{
    auto s3 = std::make_shared<FakeShareService>();
    s3->configured = false;
    auto icloud = std::make_shared<FakeShareService>();
    registry.services.insert("s3", s3);
    registry.services.insert("icloud", icloud);
    registry.available = {{"icloud", "iCloud Drive", "icloud", ""}, {"s3", "Amazon S3", "server.rack", ""}};
    LinksPane pane(environment);
    QComboBox *picker = pane.servicePicker();
    // The rows follow the registry's list of available services, not the order in which the
    // services were inserted: iCloud Drive is row 0 and Amazon S3 row 1.
    ASSERT_EQ(picker->count(), 2);
    // Whether a service is set up may come from the keyring: the mark follows its answer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return picker->itemText(1) == "Amazon S3 (not set up)"; }));
    EXPECT_EQ(picker->itemText(0), "iCloud Drive");
    EXPECT_EQ(picker->currentIndex(), 0);

    // A service set up elsewhere loses the mark when the pane is drawn again.
    s3->configured = true;
    // Changing the service sends the pane no notice; showing the pane makes it ask again, and the
    // answer again comes later.
    pane.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return picker->itemText(1) == "Amazon S3"; }));

    // Dropbox is stored but not offered, so no row can stand for it. The picker selects nothing
    // and shows its placeholder, and must not store a service of its own choice instead.
    changeSettings([](AppSettings &s) { s.linkService = "dropbox"; });
    EXPECT_EQ(picker->currentIndex(), -1);
    EXPECT_EQ(picker->placeholderText(), "Choose a service");
    EXPECT_TRUE(picker->isEnabled());
    EXPECT_EQ(model->settings().linkService, "dropbox");

    pane.findChild<QPushButton *>("showUploads")->click();
    pane.findChild<QPushButton *>("showUploads")->click();
    EXPECT_EQ(presented, QStringList({"history", "history"}));
    EXPECT_EQ(LinksPane::expirationRow(ExpirationOption::threeMonths), "3 Months");
    EXPECT_EQ(LinksPane::linkTypeRow(LinkType::download), "Direct Download");
}

TEST_F(PaneTest, WithNoServiceOfferedCopyLinkSaysSoAndKeepsTheStoredChoice)
{
    // Nothing is offered in two ways: there is no registry at all, or there is one with no
    // available service. The pane must look the same in both.
    for (const bool withRegistry : {false, true}) {
        SCOPED_TRACE(withRegistry ? "empty registry" : "no registry");
        services.serviceRegistry = withRegistry ? &registry : nullptr;
        registry.available.clear();
        LinksPane pane(environment);
        QComboBox *picker = pane.servicePicker();
        EXPECT_EQ(picker->count(), 0);
        EXPECT_FALSE(picker->isEnabled());
        EXPECT_EQ(picker->placeholderText(), "No service available");
        EXPECT_EQ(model->settings().linkService, "icloud");
        if (!withRegistry)
            continue;

        // A service that becomes available shows once the pane is drawn again.
        registry.services.insert("s3", std::make_shared<FakeShareService>());
        registry.available = {{"s3", "Amazon S3", "server.rack", ""}};
        pane.show();
        EXPECT_EQ(picker->count(), 1);
        EXPECT_TRUE(picker->isEnabled());
        // The stored choice is still iCloud, which isn't offered. The one available service is
        // therefore listed but not selected for the user.
        EXPECT_EQ(picker->currentIndex(), -1);
        EXPECT_EQ(picker->placeholderText(), "Choose a service");
    }
}

class AdvancedPaneTest : public SettingsFixture
{
protected:
    void waitForSizes(AdvancedPane &pane)
    {
        // Sizes are measured in the background and announced by a signal. Call this directly after
        // the step that starts a measurement, before the event loop runs, or the signal may pass
        // before the spy exists.
        QSignalSpy measured(&pane, &AdvancedPane::sizesChanged);
        ASSERT_TRUE(measured.wait());
    }
    void put(AppFolders::Kind kind, const QString &name, qint64 bytes)
    {
        QFile file(QDir(model->folders().folder(kind)).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is closed when it goes out of scope, so its full size is on disk before a pane
        // measures the folder.
        file.write(QByteArray(bytes, 'x'));
    }
};

TEST_F(AdvancedPaneTest, SizesShowAsCalculatingUntilMeasuredAndEveryFolderIsMade)
{
    AdvancedPane pane(environment);
    for (AppFolders::Kind kind : AdvancedPane::kinds())
        EXPECT_EQ(pane.sizeLabel(kind)->text(), "Calculating…");
    // Showing the pane starts the measuring; until then the labels hold their first text.
    pane.show();
    waitForSizes(pane);
    for (AppFolders::Kind kind : AdvancedPane::kinds()) {
        EXPECT_TRUE(QFileInfo(model->folders().root() + u'/' + json::toString(kind)).isDir());
        // The default of -1 tells a folder that was not measured from one measured as empty.
        EXPECT_EQ(pane.sizes().value(kind, -1), 0);
        EXPECT_EQ(pane.sizeLabel(kind)->text(), FileSize::formatted(0));
    }
    pane.findChild<QWidget *>("folder:Promises")->findChild<QToolButton *>("reveal")->click();
    EXPECT_EQ(desktop.calls, (QList<RecordingDesktop::Call>{
                                 {QStringLiteral("reveal"), {model->folders().folder(AppFolders::Kind::promises)}}}));
}

TEST_F(AdvancedPaneTest, EmptyingAsksOnlyForFoldersRecentShelvesMayUse)
{
    put(AppFolders::Kind::archives, "a.zip", 3000);
    put(AppFolders::Kind::temporary, "t.txt", 2000);
    AdvancedPane pane(environment);
    pane.refreshSizes();
    waitForSizes(pane);
    EXPECT_EQ(pane.sizes().value(AppFolders::Kind::archives), 3000);

    // Archives are emptied without a question, and the emptying itself brings a new measurement.
    pane.empty(AppFolders::Kind::archives);
    waitForSizes(pane);
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_EQ(pane.sizes().value(AppFolders::Kind::archives), 0);

    // Position 1 is Cancel, so the file in the temporary folder must survive.
    alerts.answers = {1};
    pane.empty(AppFolders::Kind::temporary);
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].message, "Empty “Temporary”?");
    EXPECT_EQ(alerts.shown[0].informativeText,
              "Recent shelves may contain files from this folder. They will no longer be available.");
    EXPECT_EQ(alerts.shown[0].buttons, QStringList({"Empty Folder", "Cancel"}));
    EXPECT_TRUE(QFileInfo::exists(QDir(model->folders().folder(AppFolders::Kind::temporary)).filePath("t.txt")));

    // No answer is left, so this alert counts as confirmed and the folder is emptied. The
    // measurement that follows still finds 2000 bytes in the temporary folder: the cancelled
    // emptying deleted nothing, and this one kept to its own folder.
    pane.empty(AppFolders::Kind::textFiles);
    EXPECT_EQ(alerts.shown.last().message, "Empty “Dropped Text”?");
    waitForSizes(pane);
    EXPECT_EQ(pane.sizes().value(AppFolders::Kind::temporary), 2000);
}

// What other devices sent is listed with its size, batches still arriving included, and emptied
// only after asking: shelves point at those files.
TEST_F(AdvancedPaneTest, TheDevicesInboxIsListedWithItsSizeAndCanBeEmptied)
{
    const QString inbox = model->folders().root() + QStringLiteral("/PondryDirect");
    // The batch lies below a folder whose name starts with a dot, which a directory listing leaves
    // out unless hidden entries are asked for. The expected size holds only if the measuring goes
    // in there too: 1500 + 500 = 2000.
    QDir().mkpath(inbox + QStringLiteral("/.incoming/ID/BATCH"));
    put(AppFolders::Kind::deviceInbox, "received.bin", 1500);
    QFile arriving(inbox + QStringLiteral("/.incoming/ID/BATCH/part"));
    ASSERT_TRUE(arriving.open(QIODevice::WriteOnly));
    arriving.write(QByteArray(500, 'p'));
    // Closing writes out what is still buffered, so that the measuring finds the 500 bytes.
    arriving.close();
    AdvancedPane pane(environment);
    ASSERT_TRUE(pane.findChild<QWidget *>("folder:PondryDirect"));
    pane.refreshSizes();
    waitForSizes(pane);
    EXPECT_EQ(pane.sizes().value(AppFolders::Kind::deviceInbox), 2000);

    // Position 0 is the button that confirms.
    alerts.answers = {0};
    pane.empty(AppFolders::Kind::deviceInbox);
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].message, "Empty “Received from Devices”?");
    waitForSizes(pane);
    // Zero means that the unfinished batch went as well as the received file.
    EXPECT_EQ(pane.sizes().value(AppFolders::Kind::deviceInbox), 0);
}

} // namespace
