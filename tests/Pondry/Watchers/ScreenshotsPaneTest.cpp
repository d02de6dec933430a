// The Screenshots pane, offscreen: each control changes exactly its own setting, the watching
// switch opens the assistant while no folder was set up, and the capture buttons run their mode.

#include "Watchers/ScreenshotsPane.h"

#include "Common/AlertPresenter.h"
#include "Common/AppModel.h"
#include "Common/ShellServices.h"
#include "Pondry/Watchers/WatcherDoubles.h"
#include "Settings/ShortcutRecorder.h"
#include "Watchers/ScreenshotController.h"
#include "model/FileBookmark.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace pondry;
using namespace pondry::test;

namespace {

// Clicks and types into the Screenshots pane as a user would and compares the settings in the
// model before and after. The fixture's script logs the arguments of each capture, the folder
// dialog and the alerts answer from member variables, and requests to open a window are collected
// by name. Tests store settings in the model, then make the pane, act on its controls and read the
// outcome from the model, the log or the labels. AnsweringAlerts gives the same answer until a
// test changes it.
class AnsweringAlerts : public AlertPresenter
{
public:
    QStringList messages;
    int answer = 0;
    int run(const Alert &alert) override
    {
        messages.append(alert.message);
        return answer;
    }
};

// Finds a control by widget type and object name. A control that was renamed or swapped for
// another type is reported with the name that was asked for, which a bare null pointer would not
// tell.
template <class W>
W *child(QWidget *root, const QString &name)
{
    W *found = root->findChild<W *>(name);
    EXPECT_NE(found, nullptr) << "no control named " << name.toStdString();
    return found;
}

// Keeps one controller for the whole test while panes are made on demand, so a test can set up the
// model before a pane reads it.
class ScreenshotsPaneTest : public ::testing::Test
{
protected:
    ScreenshotsPaneTest()
        : model(dir.filePath(QStringLiteral("data")))
        , coordinator(model)
    {
        services.coordinator = &coordinator;
        // Opening a window is replaced by noting its id, so the assistant is not shown and a test
        // can check which window was asked for and how often.
        services.presentWindow = [this](const QString &id) { presented.append(id); };
        // A capture program that notes its arguments and writes no image, as a cancel does.
        const QString script = dir.filePath(QStringLiteral("tool"));
        QFile file(script);
        file.open(QIODevice::WriteOnly);
        // Each run appends one line with all its arguments, so the number of lines is the number
        // of captures started and their order is the order of the runs.
        file.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n").arg(dir.filePath(QStringLiteral("runs"))).toUtf8());
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ScreenshotTool tool = ScreenshotTool::table().at(3); // scrot's arguments
        tool.program = script;
        ScreenshotController::Environment environment;
        environment.tool = std::optional<ScreenshotTool>(tool);
        // Reads the member when the dialog would open; an empty value means the user cancelled.
        environment.chooseFolder = [this](const QString &, const QString &, const QString &) { return chosen; };
        controller = std::make_unique<ScreenshotController>(model, services, alerts, environment);
    }

    // Leaves the pane to the caller, so that each pane starts from the settings stored at that
    // moment and goes away before the fixture's controller.
    std::unique_ptr<ScreenshotsPane> makePane()
    {
        return std::make_unique<ScreenshotsPane>(model, *controller, services, alerts);
    }

    QString runs() const
    {
        QFile file(dir.filePath(QStringLiteral("runs")));
        // The log does not exist until the script has run once; that case gives an empty text, the
        // same as no runs.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir dir;
    AppModel model;
    RecordingCoordinator coordinator;
    ShellServices services;
    AnsweringAlerts alerts;
    std::unique_ptr<ScreenshotController> controller;
    std::optional<QString> chosen;
    QStringList presented;
};

// Each case pairs an action on the pane with the change it should make to the settings. Because
// whole settings objects are compared, a control that also touches some other value fails, and so
// does one that changes nothing.
TEST_F(ScreenshotsPaneTest, EachControlChangesExactlyItsSetting)
{
    using S = AppSettings;
    const QString folder = dir.filePath(QStringLiteral("Shots"));
    QDir().mkpath(folder);
    struct Case
    {
        const char *name;
        std::function<void(ScreenshotsPane &)> act;
        std::function<void(S &)> expected;
    };
    // Goes through the recorder's own key handling: it has to be recording before the key arrives,
    // and the click sends press and release.
    const auto record = [](ScreenshotsPane &p, KeyboardAction action, int key, Qt::KeyboardModifiers modifiers) {
        ShortcutRecorder *recorder = p.recorder(action);
        recorder->startRecording();
        QTest::keyClick(recorder, Qt::Key(key), modifiers);
    };
    // For the combo boxes activated() is emitted directly, as a choice by the user would do;
    // setting the current index from code does not send that signal. The number is the row, so 1
    // stands for the shared shelf and 3 for TIFF.
    const QList<Case> cases{
        {"capture switch", [](ScreenshotsPane &p) { child<QCheckBox>(&p, "screenshotsEnabled")->click(); },
         [](S &s) { s.screenshotsEnabled = false; }},
        {"tray menu switch", [](ScreenshotsPane &p) { child<QCheckBox>(&p, "screenshotShowInMenu")->click(); },
         [](S &s) { s.screenshotShowInMenu = false; }},
        {"shared shelf",
         [](ScreenshotsPane &p) { child<QComboBox>(&p, "screenshotDistribution")->activated(1); },
         [](S &s) { s.screenshotDistribution = S::ScreenshotDistribution::sameShelf; }},
        {"copy the image", [](ScreenshotsPane &p) { child<QCheckBox>(&p, "screenshotCopyToClipboard")->click(); },
         [](S &s) { s.screenshotCopyToClipboard = true; }},
        {"format", [](ScreenshotsPane &p) { child<QComboBox>(&p, "screenshotFormat")->activated(3); },
         [](S &s) { s.screenshotFormat = S::ScreenshotFormat::tiff; }},
        {"no shadow", [](ScreenshotsPane &p) { child<QCheckBox>(&p, "screenshotExcludeShadows")->click(); },
         [](S &s) { s.screenshotExcludeShadows = true; }},
        {"prefix typed",
         [](ScreenshotsPane &p) {
             auto *edit = child<QLineEdit>(&p, "screenshotPrefix");
             // Moves the cursor to the end without selecting, so the typed " of" is added to the
             // default "Screenshot" and does not replace it.
             edit->end(false);
             QTest::keyClicks(edit, QStringLiteral(" of"));
         },
         [](S &s) { s.screenshotPrefix = QStringLiteral("Screenshot of"); }},
        {"prefix emptied",
         [](ScreenshotsPane &p) {
             auto *edit = child<QLineEdit>(&p, "screenshotPrefix");
             edit->selectAll();
             // With everything selected one key press empties the field. The empty prefix is
             // stored as such and not turned back into the default.
             QTest::keyClick(edit, Qt::Key_Backspace);
         },
         [](S &s) { s.screenshotPrefix.clear(); }},
        // Stored as typed: this pane asks for no modifier and refuses no conflict.
        {"plain letter recorded",
         [&](ScreenshotsPane &p) { record(p, KeyboardAction::captureWindow, Qt::Key_A, Qt::NoModifier); },
         [](S &s) { s.shortcuts.insert(QStringLiteral("captureWindow"), KeyCombo{*KeyCombo::keyCodeForQtKey(Qt::Key_A), 0}); }},
        {"cleared", [&](ScreenshotsPane &p) { record(p, KeyboardAction::captureArea, Qt::Key_Backspace, Qt::NoModifier); },
         [](S &s) { s.shortcuts.remove(QStringLiteral("captureArea")); }},
        {"save folder chosen",
         [&](ScreenshotsPane &p) {
             // Set inside the action because the dialog hook reads it during the click. It stays
             // set afterwards, which is why the cancelled case resets it first.
             chosen = folder;
             child<QPushButton>(&p, "chooseSaveFolder")->click();
         },
         [&](S &s) { s.screenshotFolderBookmark = FileBookmark::ofPath(folder)->toData(); }},
        {"save folder cancelled",
         [&](ScreenshotsPane &p) {
             chosen.reset();
             child<QPushButton>(&p, "chooseSaveFolder")->click();
         },
         [](S &) {}},
        {"restore defaults cancelled",
         [&](ScreenshotsPane &p) {
             // Answer 1 is the refusal here, so the settings must stay as they are; 0 would
             // confirm the reset.
             alerts.answer = 1;
             child<QPushButton>(&p, "restoreDefaults")->click();
         },
         [](S &) {}},
        {"set up again", [](ScreenshotsPane &p) { child<QPushButton>(&p, "setUpAgain")->click(); }, [](S &) {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        S start;
        // Gives the "cleared" case a shortcut to remove. The second one, for another action, shows
        // that recording or clearing leaves its neighbours alone.
        start.shortcuts.insert(QStringLiteral("captureArea"), KeyCombo{21, KeyCombo::command | KeyCombo::shift});
        start.shortcuts.insert(QStringLiteral("captureScreen"), KeyCombo{20, KeyCombo::command | KeyCombo::shift});
        model.setSettings(start);
        auto pane = makePane();
        // Read back from the model before the action, so the comparison starts from what the model
        // really holds and sees just the effect of the control.
        S expected = model.settings();
        c.expected(expected);
        c.act(*pane);
        EXPECT_EQ(model.settings(), expected);
    }
    // Counted over all cases together: one request in total means that "set up again" opened the
    // assistant and no other control did.
    EXPECT_EQ(presented, QStringList{QStringLiteral("screenshot-setup")});
}

TEST_F(ScreenshotsPaneTest, WatchingOpensTheAssistantUntilAFolderWasSetUp)
{
    auto pane = makePane();
    auto *watching = child<QCheckBox>(pane.get(), "screenshotMonitoring");
    // No folder is stored yet, so the click asks for the assistant, leaves the setting alone and
    // takes the check mark back.
    watching->click();
    EXPECT_EQ(presented, QStringList{QStringLiteral("screenshot-setup")});
    EXPECT_FALSE(model.settings().screenshotMonitoring);
    EXPECT_FALSE(watching->isChecked()) << "the switch stays off until the assistant turns watching on";

    AppSettings settings = model.settings();
    // A stored path is what counts as set up; the folder itself is not created in this test. The
    // same pane has to follow the change, and its next click switches watching on without a second
    // request.
    settings.screenshotMonitorPath = dir.filePath(QStringLiteral("Shots"));
    model.setSettings(settings);
    watching->click();
    EXPECT_TRUE(model.settings().screenshotMonitoring);
    EXPECT_EQ(presented.size(), 1);
    watching->click();
    EXPECT_FALSE(model.settings().screenshotMonitoring);
}

TEST_F(ScreenshotsPaneTest, PathsShowTheHomeFolderAsATilde)
{
    const QByteArray oldHome = qgetenv("HOME");
    // The temporary directory plays the home folder, so its Pictures/Shots is shown as
    // "~/Pictures/Shots", while /srv/shots lies outside and is shown in full. The variable is set
    // before the pane is made.
    qputenv("HOME", dir.path().toUtf8());
    const QString inside = dir.filePath(QStringLiteral("Pictures/Shots"));
    // Made before the bookmark is taken from it, so the bookmark refers to a folder that exists.
    QDir().mkpath(inside);
    AppSettings settings = model.settings();
    settings.screenshotFolderBookmark = FileBookmark::ofPath(inside)->toData();
    settings.screenshotMonitorPath = QStringLiteral("/srv/shots");
    model.setSettings(settings);
    auto pane = makePane();
    EXPECT_EQ(pane->saveFolderText(), QStringLiteral("~/Pictures/Shots"));
    EXPECT_EQ(pane->watchingText(), QStringLiteral("/srv/shots"));
    EXPECT_EQ(child<QLabel>(pane.get(), "saveFolder")->text(), QStringLiteral("~/Pictures/Shots"));
    // The environment belongs to the whole process, so the old value is put back for the tests
    // that run afterwards. The checks above are EXPECTs, which do not leave the test early.
    qputenv("HOME", oldHome);
}

TEST_F(ScreenshotsPaneTest, RestoreDefaultsResetsTheOptionsWhenConfirmed)
{
    AppSettings settings = model.settings();
    settings.screenshotFormat = AppSettings::ScreenshotFormat::jpg;
    settings.screenshotPrefix = QStringLiteral("Shot");
    settings.screenshotMonitoring = true;
    settings.screenshotMonitorPath = QStringLiteral("/srv/shots");
    model.setSettings(settings);
    auto pane = makePane();
    // Answer 0 confirms the question. The prefix field of the open pane has to go from "Shot" back
    // to "Screenshot", and watching stays on, since it is not among the options that are reset.
    alerts.answer = 0;
    child<QPushButton>(pane.get(), "restoreDefaults")->click();
    EXPECT_EQ(alerts.messages, QStringList{QStringLiteral("Reset screenshot settings?")});
    EXPECT_EQ(model.settings().screenshotFormat, AppSettings::ScreenshotFormat::png);
    EXPECT_EQ(child<QLineEdit>(pane.get(), "screenshotPrefix")->text(), QStringLiteral("Screenshot"));
    EXPECT_TRUE(model.settings().screenshotMonitoring);
}

TEST_F(ScreenshotsPaneTest, EachCaptureButtonRunsItsModeAndNothingWhileCapturingIsOff)
{
    auto pane = makePane();
    // Connected before the first click. Each capture is awaited before the next button is pressed,
    // so the first log line belongs to the area and the second to the whole screen.
    QSignalSpy finished(controller.get(), &ScreenshotController::captureFinished);
    child<QPushButton>(pane.get(), "capture:captureArea")->click();
    ASSERT_TRUE(finished.wait(10000));
    child<QPushButton>(pane.get(), "capture:captureScreen")->click();
    ASSERT_TRUE(finished.wait(10000));
    // The log ends with a newline, which would give an empty last entry; skipping empty parts
    // leaves one entry per run.
    const QStringList lines = runs().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("--select")));
    EXPECT_FALSE(lines.at(1).contains(QStringLiteral("--select")));

    child<QCheckBox>(pane.get(), "screenshotsEnabled")->click();
    auto *capture = child<QPushButton>(pane.get(), "capture:captureWindow");
    // The button stays enabled while capturing is off, so the click below does reach the
    // controller, and the refusal has to come from there.
    EXPECT_TRUE(capture->isEnabled());
    // Switched off, a capture returns before anything starts.
    capture->click();
    // Both counts stay at the 2 captures made before the switch: no further signal and no further
    // run of the script.
    EXPECT_EQ(finished.size(), 2);
    EXPECT_EQ(runs().count(QLatin1Char('\n')), 2);
    // Holds for the two captures that ran as well, since the script wrote no image and so acted
    // like a cancel.
    EXPECT_TRUE(coordinator.newShelves.isEmpty());
}

} // namespace
