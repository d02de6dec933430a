/*
 * Drives a real AboutView over the fixture's model and checks both directions of its log switch,
 * the clipboard text and the buttons' callbacks. Clicks go through the actual widgets, so signal
 * connections are exercised along with the results.
 */
#include "ShellFixture.h"

#include "Shell/AboutView.h"
#include "Common/DiagnosticLog.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>

using namespace pondry;

namespace {

using AboutViewTest = test::ShellFixture;

TEST_F(AboutViewTest, AboutShowsTheVersionAndCopiesItWithoutTheBuild)
{
    AboutView view(*model);
    EXPECT_EQ(view.versionLine(), "Version 1.0 (1)");
    // Other text goes on the clipboard first, so a match can only come from copyVersion. The line
    // on screen carries the build "(1)"; the copied text does not.
    QGuiApplication::clipboard()->setText("something else");
    view.copyVersion();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Pondry 1.0");
}

TEST_F(AboutViewTest, AboutLogSwitchFollowsAndChangesTheSetting)
{
    AboutView view(*model);
    EXPECT_FALSE(view.logCheckBox()->isChecked());

    view.logCheckBox()->click();
    EXPECT_TRUE(model->settings().fileLogging);
    // The very next line reaches the log.
    EXPECT_TRUE(DiagnosticLog::isEnabled().value());

    changeSettings([](AppSettings &s) { s.fileLogging = false; });
    EXPECT_FALSE(view.logCheckBox()->isChecked());
    EXPECT_FALSE(DiagnosticLog::isEnabled().value());
}

TEST_F(AboutViewTest, AboutButtonsRunFeedbackAndTheUpdateCheck)
{
    AboutView view(*model);
    int feedback = 0;
    int updates = 0;
    view.sendFeedback = [&] { ++feedback; };
    view.checkForUpdates = [&] { ++updates; };
    // Buttons are found by their visible label, so renaming one leaves its counter at 0.
    for (QPushButton *button : view.findChildren<QPushButton *>()) {
        if (button->text() == "Feedback…" || button->text() == "Check for Updates…")
            button->click();
    }
    EXPECT_EQ(feedback, 1);
    EXPECT_EQ(updates, 1);
}

} // namespace
