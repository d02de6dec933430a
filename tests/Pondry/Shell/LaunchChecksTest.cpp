/*
 * Runs the free-space check and the other-copy check against callbacks that stand in for the
 * system. They hand back the values a test puts in the fixture's fields and record what the checks
 * look up, reveal or quit, so a test reads the outcome from those fields, the alerts shown and the
 * windows presented. Alert answers are button positions, queued before the call that uses them.
 * Counts such as quits and revealed run on through a test, so later expectations include earlier
 * calls.
 */
#include "Shell/LaunchChecks.h"
#include "Common/SettingsState.h"

#include "ShellFixture.h"

using namespace pondry;
using namespace pondry::test;

namespace {

class LaunchChecksTest : public ShellFixture
{
protected:
    LaunchChecksTest()
    {
        // The callbacks read the fields through this at call time, so a test can change them
        // between checks.
        checks.otherCopy = [this] { return other; };
        checks.availableBytes = [this](const QString &folder) {
            askedFolder = folder;
            return available;
        };
        checks.reveal = [this](const QString &path) { revealed.append(path); };
        checks.quit = [this] { ++quits; };
    }

    LaunchChecks checks{*model, services, alerts};
    std::optional<SingleInstance::Owner> other;
    std::optional<qint64> available;
    QString askedFolder;
    QStringList revealed;
    int quits = 0;
};

TEST_F(LaunchChecksTest, LowSpaceIsBelowOneGigabyte)
{
    // The limit itself is enough: 999,999,999 bytes warns, 1,000,000,000 does not. An unknown
    // amount is not taken for zero and stays quiet.
    const std::pair<std::optional<qint64>, bool> cases[] = {
        {999'999'999, true}, {0, true}, {1'000'000'000, false}, {std::nullopt, false}};
    for (const auto &[bytes, warns] : cases) {
        alerts.shown.clear();
        available = bytes;
        alerts.answers = {1};
        checks.checkFreeSpace();
        EXPECT_EQ(alerts.shown.size(), warns ? 1 : 0) << (bytes ? *bytes : -1);
    }
    EXPECT_EQ(askedFolder, data.path());
    EXPECT_TRUE(presented.isEmpty()) << "Dismiss opens nothing";
}

TEST_F(LaunchChecksTest, OpenAdvancedSettingsShowsThatPane)
{
    available = 10;
    SettingsState::shared().setSection(SettingsSection::general);
    checks.checkFreeSpace();
    ASSERT_EQ(alerts.messages(), QStringList{"Your computer is almost out of space"});
    EXPECT_EQ(alerts.shown[0].buttons, (QStringList{"Open Advanced Settings", "Dismiss"}));
    EXPECT_EQ(SettingsState::shared().section(), SettingsSection::advanced);
    EXPECT_EQ(presented, QStringList{"settings"});
}

TEST_F(LaunchChecksTest, TheHourlyCheckNeverStacksASecondAlert)
{
    // The alert runs its own event loop, in which the hourly timer can fire again.
    available = 10;
    // The hook checks again during the first alert alone, so a broken guard would give a count of
    // two instead of endless nesting.
    int nested = 0;
    alerts.whileShowing = [&] {
        if (nested++ == 0)
            checks.checkFreeSpace();
    };
    alerts.answers = {1};
    checks.checkFreeSpace();
    EXPECT_EQ(alerts.shown.size(), 1);
    // Answered: the next hour warns again while space stays low.
    alerts.whileShowing = nullptr;
    checks.checkFreeSpace();
    EXPECT_EQ(alerts.shown.size(), 2);
}

TEST_F(LaunchChecksTest, AnotherCopyIsNamedAndCanBeQuitOrFound)
{
    checks.checkForOtherCopy();
    EXPECT_TRUE(alerts.shown.isEmpty());

    other = SingleInstance::Owner{4242, QStringLiteral("/opt/old/pondry")};
    // One answer per call: 1 reveals the other copy, 0 quits this one, and 2 continues, which
    // leaves quits at 1.
    alerts.answers = {1, 0, 2};
    checks.checkForOtherCopy();
    ASSERT_EQ(alerts.messages(), QStringList{"Another copy of Pondry is running"});
    EXPECT_EQ(alerts.shown[0].informativeText,
              "With two copies open, every shelf shows up twice. The other one is at /opt/old/pondry. Quit one of them.");
    EXPECT_EQ(alerts.shown[0].buttons, (QStringList{"Quit This Copy", "Find the Other Copy", "Continue"}));
    EXPECT_EQ(revealed, QStringList{"/opt/old/pondry"});
    checks.checkForOtherCopy();
    EXPECT_EQ(quits, 1);
    checks.checkForOtherCopy();
    EXPECT_EQ(quits, 1);

    // The same program, or one whose place the system does not tell: nothing to find.
    other = SingleInstance::Owner{4242, SingleInstance::ownExecutable()};
    // Answer 1 revealed a path above; here it must not, so revealed keeps its single entry.
    alerts.answers = {1};
    checks.checkForOtherCopy();
    other = SingleInstance::Owner{4242, QString()};
    alerts.answers = {1};
    checks.checkForOtherCopy();
    EXPECT_TRUE(alerts.shown.last().informativeText.contains("The other one is at unknown."));
    EXPECT_EQ(revealed.size(), 1);
}

} // namespace
