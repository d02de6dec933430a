/*
 * Covers the two stages that connect the shell: installHooks, which wires hot keys, the settings
 * observer, menu hooks and the first settings panes, and startAtLaunch, which starts the
 * background services and picks the first-run window. The tests then change settings through the
 * model, or trigger menu actions by position, and watch the mocks, the alerts and the list of
 * presented windows. Mock expectations are set before the call they judge. The menu tests also
 * show that some items depend on startAtLaunch having run.
 */
#include "Shell/LaunchChecks.h"
#include "Shell/PhaseThree.h"

#include "ShellFixture.h"

#include <QAction>
#include <QMenu>
#include <QTimer>
#include <QWidget>

using namespace pondry;
using namespace pondry::test;
using ::testing::_;
using ::testing::Return;
using ::testing::SaveArg;

namespace {

class PhaseThreeTest : public ShellFixture
{
protected:
    PhaseThreeTest()
    {
        // Both launch checks stay quiet: there is no other copy, and 50,000,000,000 bytes is far
        // above the 1,000,000,000 limit. The alerts a test counts therefore come from its own
        // actions.
        checks.otherCopy = [] { return std::nullopt; };
        checks.availableBytes = [](const QString &) { return std::optional<qint64>(50'000'000'000); };
        services.installMenuHooks = [this](PhaseThree::MenuHook capture, PhaseThree::MenuHook extra) {
            captureHook = std::move(capture);
            extraHook = std::move(extra);
        };
        // The pane registry is shared by the whole process, so panes left by an earlier test would
        // make the contains() checks pass or fail wrongly.
        SettingsPaneRegistry::shared().clear();
    }

    // Flattens a menu to strings so that order, separators and enabled state are compared in one
    // go. A separator takes up a position, which the action indexes in the tests have to count.
    QStringList titles(QMenu &menu)
    {
        QStringList out;
        for (QAction *a : menu.actions())
            out.append(a->isSeparator() ? QStringLiteral("---") : a->text() + (a->isEnabled() ? "" : " (disabled)"));
        return out;
    }

    // phase is built from checks, so checks has to stay declared before it.
    LaunchChecks checks{*model, services, alerts};
    PhaseThree phase{*model, services, checks, alerts};
    PhaseThree::MenuHook captureHook, extraHook;
};

TEST_F(PhaseThreeTest, InstallHooksWiresHotKeysObserverScreenshotsScriptsPanesAndMenuHooks)
{
    KeyCombo combo;
    combo.keyCode = 45;
    combo.modifiers = 0x100000;
    changeSettings([&](AppSettings &s) { s.shortcuts.insert("newShelf", combo); });

    // Keeps the handler that installHooks gives to the hot keys, so the test can call it later as
    // a key press would.
    std::function<void(KeyboardAction)> trigger;
    EXPECT_CALL(hotKeys, setOnTrigger(_)).WillOnce(SaveArg<0>(&trigger));
    EXPECT_CALL(hotKeys, registerShortcuts(model->settings().shortcuts)).Times(1);
    EXPECT_CALL(screenshots, updateMonitoring()).Times(1);
    int scripts = 0;
    services.installExampleScript = [&] { ++scripts; };
    // The factories return null because the test looks at which sections get registered and builds
    // no pane. Of the three offered, services has to be left out at this stage.
    for (SettingsSection s : {SettingsSection::keyboard, SettingsSection::services, SettingsSection::actions})
        services.panes.append({s, [] { return static_cast<QWidget *>(nullptr); }});

    phase.installHooks();
    EXPECT_EQ(scripts, 1);
    EXPECT_TRUE(SettingsPaneRegistry::shared().contains(SettingsSection::keyboard));
    EXPECT_TRUE(SettingsPaneRegistry::shared().contains(SettingsSection::actions));
    EXPECT_FALSE(SettingsPaneRegistry::shared().contains(SettingsSection::services)) << "the second installer's";
    EXPECT_TRUE(captureHook && extraHook);

    ASSERT_TRUE(trigger);
    EXPECT_CALL(performer, perform(KeyboardAction(KeyboardAction::captureArea))).Times(1);
    trigger(KeyboardAction::captureArea);
}

TEST_F(PhaseThreeTest, ItsObserverActsOnlyOnShortcutsAndScreenshotWatching)
{
    // installHooks itself registers the shortcuts and updates the monitoring once, so it runs
    // before the expectations and its calls stay out of the counts below.
    phase.installHooks();
    ::testing::Mock::VerifyAndClearExpectations(&hotKeys);
    ::testing::Mock::VerifyAndClearExpectations(&screenshots);

    EXPECT_CALL(hotKeys, registerShortcuts(_)).Times(0);
    EXPECT_CALL(screenshots, updateMonitoring()).Times(0);
    // Changing the watched folder while watching is off, or an unrelated setting, must reach
    // neither mock.
    changeSettings([](AppSettings &s) { s.screenshotMonitorPath = "/tmp/shots"; });
    changeSettings([](AppSettings &s) { s.deviceName = "Desk"; });
    ::testing::Mock::VerifyAndClearExpectations(&hotKeys);
    ::testing::Mock::VerifyAndClearExpectations(&screenshots);

    // Two calls, one for switching the watching on and one for switching it off.
    EXPECT_CALL(screenshots, updateMonitoring()).Times(2);
    changeSettings([](AppSettings &s) { s.screenshotMonitoring = true; });
    changeSettings([](AppSettings &s) { s.screenshotMonitoring = false; });

    KeyCombo combo;
    combo.keyCode = 8;
    combo.modifiers = 0x100000;
    EXPECT_CALL(hotKeys, registerShortcuts(_)).Times(1);
    changeSettings([&](AppSettings &s) { s.shortcuts.insert("captureArea", combo); });
}

TEST_F(PhaseThreeTest, StartAtLaunchStartsTheBackgroundServicesOnce)
{
    EXPECT_CALL(folderMonitor, restart()).Times(1);
    EXPECT_CALL(deviceSync, configure()).Times(1);
    // The devices pane belongs to startAtLaunch, whereas installHooks registers the keyboard and
    // actions panes.
    services.panes.append({SettingsSection::devices, [] { return static_cast<QWidget *>(nullptr); }});
    phase.startAtLaunch();

    ASSERT_NE(phase.diskCheckTimer(), nullptr);
    // In milliseconds: 3,600 seconds, so one hour.
    EXPECT_EQ(phase.diskCheckTimer()->interval(), 3'600'000);
    EXPECT_TRUE(SettingsPaneRegistry::shared().contains(SettingsSection::devices));

    // Account names, one provider at a time, in a fixed order.
    EXPECT_EQ(registry.fetched, QStringList{"dropbox"});
    // Each pending entry is the completion of one fetch, and running it lets the next provider
    // start. Finishing dropbox starts gdrive, finishing gdrive starts onedrive, and finishing
    // onedrive leaves nothing pending.
    registry.pendingFetches.takeFirst()();
    EXPECT_EQ(registry.fetched, (QStringList{"dropbox", "gdrive"}));
    registry.pendingFetches.takeFirst()();
    registry.pendingFetches.takeFirst()();
    EXPECT_EQ(registry.fetched, (QStringList{"dropbox", "gdrive", "onedrive"}));
    EXPECT_TRUE(registry.pendingFetches.isEmpty());
}

TEST_F(PhaseThreeTest, TheFirstRunWindowDependsOnQuickStartAndTheLastSeenVersion)
{
    struct Case
    {
        bool seenQuickStart;
        QString lastSeen;
        QStringList windows;
    };
    // An unseen quick start wins over an old version: the second row meets both conditions and
    // still opens one window. An empty last version counts as different from the current one, so
    // it brings up the release notes.
    const Case cases[] = {
        {false, model->version(), {"quickstart"}},
        {false, "0.9", {"quickstart"}},
        {true, "0.9", {"whatsnew"}},
        {true, "", {"whatsnew"}},
        {true, model->version(), {}},
    };
    for (const Case &c : cases) {
        changeSettings([&](AppSettings &s) {
            s.hasSeenQuickStart = c.seenQuickStart;
            s.lastSeenVersion = c.lastSeen;
        });
        presented.clear();
        // A new object for each row, so that every start is a first one and nothing carries over
        // from the row before.
        PhaseThree(*model, services, checks, alerts).startAtLaunch();
        EXPECT_EQ(presented, c.windows) << c.seenQuickStart << " " << qPrintable(c.lastSeen);
    }
}

TEST_F(PhaseThreeTest, CaptureItemsFollowTheScreenshotSettingsAndShowShortcutsAsToolTips)
{
    QMenu menu;
    changeSettings([](AppSettings &s) { s.screenshotShowInMenu = false; });
    // The same menu is filled again below, so the list expected there also depends on this call
    // adding nothing.
    phase.addCaptureItems(&menu, *model);
    EXPECT_TRUE(menu.actions().isEmpty()) << "no items and no separator";

    KeyCombo combo;
    combo.keyCode = 0;
    combo.modifiers = 0x100000 | 0x20000;
    changeSettings([&](AppSettings &s) {
        s.screenshotShowInMenu = true;
        s.shortcuts.insert("captureWindow", combo);
    });
    phase.addCaptureItems(&menu, *model);
    EXPECT_EQ(titles(menu),
              (QStringList{"---", "Capture Part of the Screen…", "Capture Window…", "Capture the Whole Screen"}));
    // A QAction without a tool tip of its own returns one made from its text, so the check looks
    // for a key combination and not for an empty string.
    EXPECT_FALSE(menu.actions()[1]->toolTip().contains(QStringLiteral("+"))) << "no shortcut, no shortcut tip";
    EXPECT_EQ(menu.actions()[2]->toolTip(), combo.displayString());

    EXPECT_CALL(screenshots, capture(ScreenshotControllerInterface::Mode::screen)).Times(1);
    // Position 3, because the separator holds position 0.
    menu.actions()[3]->trigger();
}

TEST_F(PhaseThreeTest, ExtraAndHelpItems)
{
    // The clipboard and Help items need this call; without it the menu ends after Arrange Shelves.
    phase.startAtLaunch();
    QMenu menu;
    phase.addExtraItems(&menu, *model);
    EXPECT_EQ(titles(menu), (QStringList{"---", "Arrange Shelves (disabled)", "---", "Clipboard History (disabled)", "Help"}));

    QMenu *help = menu.actions().last()->menu();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(titles(*help), (QStringList{"Getting Started…", "Release Notes…", "Feedback…", "Check for Updates…", "---",
                                          "About Pondry…"}));
    presented.clear();
    help->actions()[0]->trigger();
    help->actions()[1]->trigger();
    // About is at position 5, since the separator before it holds position 4.
    help->actions()[5]->trigger();
    EXPECT_EQ(presented, (QStringList{"quickstart", "whatsnew", "about"}));
    help->actions()[3]->trigger();
    EXPECT_EQ(alerts.messages(), QStringList{"Couldn't check for updates"});
    EXPECT_EQ(alerts.shown[0].informativeText, "This build has no update address.");

    // With an open shelf and a recorded clipboard history, both commands are enabled.
    ShelfLibrary library = model->library();
    // The library is a copy: the new shelf reaches the model through setLibrary.
    library.newShelf({}, ShelfSort::dateAdded);
    model->setLibrary(library);
    changeSettings([](AppSettings &s) { s.clipboardHistoryEnabled = true; });
    QMenu second;
    phase.addExtraItems(&second, *model);
    EXPECT_EQ(titles(second).mid(0, 4), (QStringList{"---", "Arrange Shelves", "---", "Clipboard History (disabled)"}))
        << "history on but empty";
    // The clipboard command needs both the setting and at least one entry; with the setting alone
    // it stayed disabled above.
    clipboardHistory.entries = 3;
    QMenu third;
    phase.addExtraItems(&third, *model);
    EXPECT_EQ(titles(third).at(3), "Clipboard History");
    EXPECT_CALL(coordinator, arrangeShelves()).Times(1);
    third.actions()[1]->trigger();
    third.actions()[3]->trigger();
    EXPECT_EQ(clipboardHistory.shown, 1);
}

TEST_F(PhaseThreeTest, BeforeStartAtLaunchTheExtraItemsHaveNoHelp)
{
    QMenu menu;
    phase.addExtraItems(&menu, *model);
    EXPECT_EQ(titles(menu), (QStringList{"---", "Arrange Shelves (disabled)"}));
}

} // namespace
