// The screenshot-watching setup assistant, offscreen, over real folders: its steps, the
// take-over of a watched folder, and the test that lists the folder every half second (on a
// clock the test moves) until a new screenshot shows up or 60 listings have passed.

#include "Watchers/ScreenshotMonitoringSetup.h"

#include "Common/AlertPresenter.h"
#include "Common/AppModel.h"
#include "Common/ShellServices.h"
#include "support/ManualScheduler.h"
#include "Pondry/Watchers/WatcherDoubles.h"
#include "Watchers/FolderMonitor.h"
#include "Watchers/ScreenshotController.h"
#include "model/FileBookmark.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace pondry;
using namespace pondry::test;
using namespace std::chrono_literals;

namespace {

// Drives the setup assistant through its steps with real folders but without real time, programs
// or dialogs. ScriptedAlerts keeps each alert and answers it from a queue, the manual scheduler
// runs the half-second listings when a test advances it, and the fixture's hooks replace the
// folder dialog and the program start. A test brings the assistant to a step, changes the folder
// or clicks a button, and then checks the step, the stored settings and the tasks still pending.
// The assistant shares the model, the screenshot controller and the folder monitor with the
// fixture, so its effects can be read there.
class ScriptedAlerts : public AlertPresenter
{
public:
    QList<Alert> shown;
    QList<int> answers; // taken in order; Cancel-like last button when none is left
    int run(const Alert &alert) override
    {
        shown.append(alert);
        // Answers are button positions counted from 0. With two buttons and an empty queue the
        // result is 2 - 1 = 1; a queued answer is used up by the alert that takes it.
        return answers.isEmpty() ? int(alert.buttons.size()) - 1 : answers.takeFirst();
    }
};

// Builds the assistant with everything it works on. The screenshot folder exists from the start,
// so a test about a missing or locked folder has to choose another one.
class ScreenshotMonitoringSetupTest : public ::testing::Test
{
protected:
    using Step = ScreenshotMonitoringSetup::Step;

    ScreenshotMonitoringSetupTest()
        : model(dir.filePath(QStringLiteral("data")))
        , coordinator(model)
        , folder(dir.filePath(QStringLiteral("Pictures/Screenshots")))
    {
        QDir().mkpath(folder);
        services.coordinator = &coordinator;
        ScreenshotController::Environment shots;
        shots.tool = std::optional<ScreenshotTool>();
        controller = std::make_unique<ScreenshotController>(model, services, alerts, shots);
        FolderMonitor::Environment watching;
        // Without its timer the monitor does not look at folders by itself, which leaves the
        // manual scheduler as the source of progress in these tests.
        watching.runTimer = false;
        monitor = std::make_unique<FolderMonitor>(model, services, watching);

        ScreenshotTool tool = ScreenshotTool::table().at(3); // scrot
        // The path is never run in these tests, as starting a program goes through the hook below;
        // it just has to turn up in the recorded command.
        tool.program = QStringLiteral("/usr/bin/scrot");
        ScreenshotMonitoringSetup::Environment environment;
        environment.scheduler = scheduler;
        environment.folder = folder;
        environment.tool = std::optional<ScreenshotTool>(tool);
        // Reads the member at the moment of the call, so a test can change the answer between two
        // clicks. An empty value stands for a dialog the user cancelled.
        environment.chooseFolder = [this](const QString &) { return chosen; };
        // Records the program and its arguments as one list and reports success, so the assistant
        // goes on as if the capture had started.
        environment.startDetached = [this](const QString &program, const QStringList &arguments) {
            started.append(QStringList{program} + arguments);
            return true;
        };
        setup = std::make_unique<ScreenshotMonitoringSetup>(model, *controller, *monitor, alerts, environment);
    }

    // One byte is enough, because the listing goes by file names; the content is no valid image.
    void touch(const QString &name)
    {
        QFile file(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }

    // Looks the button up anew on each call, which keeps it right after a test has replaced the
    // assistant.
    QPushButton *button(const char *name) { return setup->findChild<QPushButton *>(QString::fromLatin1(name)); }

    // Takes the ordinary way through the access step, so the folder is confirmed and not skipped.
    // The ASSERT ends just this helper when the step is not reached.
    void toTest()
    {
        setup->beginSetup();
        setup->confirmFolder();
        ASSERT_EQ(setup->step(), Step::test);
    }

    // The assistant is declared after the controller and the monitor it uses, so it is destroyed
    // before them; the directory, made first, is removed last.
    QTemporaryDir dir;
    AppModel model;
    RecordingCoordinator coordinator;
    ShellServices services;
    ScriptedAlerts alerts;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    QString folder;
    std::unique_ptr<ScreenshotController> controller;
    std::unique_ptr<FolderMonitor> monitor;
    std::unique_ptr<ScreenshotMonitoringSetup> setup;
    std::optional<QString> chosen;
    QList<QStringList> started;
};

TEST_F(ScreenshotMonitoringSetupTest, ANewScreenshotEndsTheWaitAndTurnsWatchingOn)
{
    struct Case
    {
        const char *arrives;
        bool ends;
    };
    // Two arrivals must leave the wait running, one for its extension and one for its name. The
    // recording shows that videos count as well and that an upper-case extension is accepted.
    for (const Case &c : {Case{"notes.txt", false}, Case{"holiday.png", false},
                          Case{"Screen Recording 2026-12-16.MOV", true},
                          Case{"Screenshot from 2026-12-16 10-00-00.png", true}}) {
        SCOPED_TRACE(c.arrives);
        // Each round starts from an emptied folder and default settings, because a round that ends
        // the wait turns watching on and leaves its file behind.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        touch(QStringLiteral("Screenshot old.png"));
        model.setSettings(AppSettings());
        // Destroys the old assistant before the next one is built on the same scheduler; a plain
        // assignment would keep both alive for a moment.
        setup = nullptr;
        ScreenshotMonitoringSetup::Environment environment;
        environment.scheduler = scheduler;
        environment.folder = folder;
        setup = std::make_unique<ScreenshotMonitoringSetup>(model, *controller, *monitor, alerts, environment);
        toTest();

        setup->startTest(false);
        EXPECT_TRUE(setup->isWaiting());
        EXPECT_FALSE(button("tookOne")->isEnabled());
        EXPECT_EQ(button("tookOne")->text(), QStringLiteral("Waiting…"));
        // The first listing comes after 500 ms and finds just the old screenshot, which was in the
        // folder before the wait began.
        scheduler->advance(500ms);
        EXPECT_TRUE(setup->isWaiting()) << "what was there before never ends the wait";
        touch(QString::fromUtf8(c.arrives));
        // Checks the edge of the interval: the file arrives at 500 ms, nothing happens up to 999
        // ms, and the listing at 1000 ms sees it.
        scheduler->advance(499ms);
        EXPECT_TRUE(setup->isWaiting());
        scheduler->advance(1ms);
        EXPECT_EQ(setup->isWaiting(), !c.ends);
        EXPECT_EQ(setup->step(), c.ends ? Step::done : Step::test);
        EXPECT_EQ(model.settings().screenshotMonitoring, c.ends);
        if (c.ends) {
            EXPECT_EQ(model.settings().screenshotMonitorPath, folder);
            // The folder was confirmed on the way here, so a bookmark is stored next to the path.
            EXPECT_EQ(model.settings().screenshotMonitorBookmark, FileBookmark::ofPath(folder)->toData());
            EXPECT_TRUE(controller->isWatching());
            EXPECT_EQ(scheduler->pendingTasks(), 0u);
        }
        // In the rounds that do not end the wait a listing is still scheduled; cancelling it keeps
        // it out of the next round.
        setup->cancelTest();
    }
    EXPECT_TRUE(alerts.shown.isEmpty());
}

TEST_F(ScreenshotMonitoringSetupTest, SixtyListingsWithoutAFindAskWhatToDo)
{
    toTest();
    alerts.answers = {0, 1}; // "Try Again", then "Skip the Test"
    setup->startTest(false);
    // 59 listings take 29.5 seconds and bring no question. The next 500 ms make it 60 listings and
    // 30 seconds, the time the alert names.
    scheduler->advance(59 * 500ms);
    EXPECT_TRUE(setup->isWaiting());
    EXPECT_TRUE(alerts.shown.isEmpty());
    scheduler->advance(500ms);
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.first().message, QStringLiteral("No screenshot detected"));
    EXPECT_TRUE(alerts.shown.first().informativeText.contains(QStringLiteral("“Screenshots” for 30 seconds")));
    EXPECT_TRUE(setup->isWaiting()) << "Try Again waits anew";
    EXPECT_EQ(setup->step(), Step::test);

    // Trying again starts the count from zero, so another full 60 listings pass before the second
    // alert. Its answer skips the test, which turns watching on although no screenshot was found.
    scheduler->advance(60 * 500ms);
    EXPECT_EQ(alerts.shown.size(), 2);
    EXPECT_EQ(setup->step(), Step::done);
    EXPECT_FALSE(setup->isWaiting());
    EXPECT_TRUE(model.settings().screenshotMonitoring);
    EXPECT_EQ(scheduler->pendingTasks(), 0u);
}

TEST_F(ScreenshotMonitoringSetupTest, ClosingOrSkippingEndsAWaitingTest)
{
    toTest();
    setup->show();
    setup->startTest(false);
    setup->close();
    EXPECT_FALSE(setup->isWaiting());
    EXPECT_EQ(scheduler->pendingTasks(), 0u);
    // The file would end a running wait, and 60 seconds are twice the time limit. Neither
    // finishing nor an alert follows, so closing has stopped both.
    touch(QStringLiteral("Screenshot new.png"));
    scheduler->advance(60s);
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_EQ(setup->step(), Step::test) << "reopened, the assistant is where it was left";
    EXPECT_TRUE(button("tookOne")->isEnabled());

    // A second wait can start from the same step after the window was closed; this time the skip
    // button ends it, and the assistant moves on to its last step.
    setup->startTest(false);
    button("skipTest")->click();
    EXPECT_EQ(setup->step(), Step::done);
    EXPECT_FALSE(setup->isWaiting());
    touch(QStringLiteral("Screenshot newer.png"));
    scheduler->advance(60s);
    EXPECT_TRUE(alerts.shown.isEmpty());
}

TEST_F(ScreenshotMonitoringSetupTest, AWatchedFolderAtThatPathIsTakenOverOnlyWhenTheUserSwitches)
{
    // A second watched folder that has nothing to do with the setup, there to show that a
    // take-over removes the matching entry and leaves others alone.
    const QString other = dir.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(other);
    ASSERT_TRUE(monitor->addFolder(other, false));
    ASSERT_TRUE(monitor->addFolder(folder, false));
    setup->beginSetup();
    // No answer is queued, so the alert gets its last button and the user has not agreed: the
    // assistant stays at the intro and both folders remain watched.
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown.first().message, QStringLiteral("Use this folder for system screenshots?"));
    EXPECT_TRUE(alerts.shown.first().informativeText.startsWith(QStringLiteral("“Screenshots” is already")));
    EXPECT_EQ(setup->step(), Step::intro);
    EXPECT_EQ(monitor->folders().size(), 2);

    alerts.answers = {0};
    setup->beginSetup();
    EXPECT_EQ(setup->step(), Step::access);
    ASSERT_EQ(monitor->folders().size(), 1);
    EXPECT_EQ(monitor->folders().first().path, other);
    // Writes pending changes out before the file is read, so the check covers the stored list and
    // not just the one in memory.
    monitor->flush();
    QFile saved(dir.filePath(QStringLiteral("data/watched.json")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(saved.readAll()).array().size(), 1);
}

TEST_F(ScreenshotMonitoringSetupTest, AScreenshotFolderAtThatPathIsNotOffered)
{
    // Added with true where the test above passes false; for the same path the assistant then asks
    // nothing and goes straight on.
    ASSERT_TRUE(monitor->addFolder(folder, true));
    setup->beginSetup();
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_EQ(setup->step(), Step::access);
}

TEST_F(ScreenshotMonitoringSetupTest, TheFolderMustBeThereAndReadable)
{
    setup->beginSetup();
    // A choice is taken over without a check. The complaint comes when the user continues, and the
    // step stays the same so that another folder can be picked.
    chosen = dir.filePath(QStringLiteral("missing"));
    button("pickAnother")->click();
    EXPECT_EQ(setup->folder(), *chosen);
    button("continue")->click();
    EXPECT_EQ(setup->problem(), QStringLiteral("That folder can't be found. Pick another one."));
    EXPECT_EQ(setup->step(), Step::access);

    const QString locked = dir.filePath(QStringLiteral("locked"));
    QDir().mkpath(locked);
    // Without the read permission the folder exists but cannot be listed, which has to give a
    // different message from a missing one.
    QFile::setPermissions(locked, QFileDevice::WriteOwner);
    if (!QFileInfo(locked).isReadable()) { // root reads everything
        chosen = locked;
        button("pickAnother")->click();
        EXPECT_TRUE(setup->problem().isEmpty()) << "a new choice clears the message";
        button("continue")->click();
        EXPECT_EQ(setup->problem(), QStringLiteral("Pondry can't read that folder. Pick another one."));
    }
    // Gives the rights back so that the temporary directory can be cleared at the end.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // The assistant still holds the bad folder chosen before. A cancelled dialog must keep that
    // one and not fall back to the folder from the start.
    chosen.reset();
    button("pickAnother")->click();
    EXPECT_NE(setup->folder(), folder) << "a cancelled choice changes nothing";
    chosen = folder;
    button("pickAnother")->click();
    button("continue")->click();
    EXPECT_EQ(setup->step(), Step::test);
    EXPECT_EQ(setup->bookmark(), FileBookmark::ofPath(folder)->toData());
}

TEST_F(ScreenshotMonitoringSetupTest, SkippingBothStepsStoresThePathWithoutABookmark)
{
    setup->beginSetup();
    // Skipping access goes past the point where a bookmark is made. The path alone is stored, and
    // the controller still reports it as the monitored folder.
    button("skipAccess")->click();
    button("skipTest")->click();
    EXPECT_EQ(setup->step(), Step::done);
    EXPECT_EQ(model.settings().screenshotMonitorPath, folder);
    EXPECT_FALSE(model.settings().screenshotMonitorBookmark);
    EXPECT_TRUE(model.settings().screenshotMonitoring);
    EXPECT_EQ(controller->monitoredFolder(), folder);
}

TEST_F(ScreenshotMonitoringSetupTest, CaptureNowStartsTheAreaCaptureIntoTheFolderAsOneArgument)
{
    toTest();
    button("captureNow")->click();
    ASSERT_EQ(started.size(), 1);
    const QStringList &run = started.first();
    EXPECT_EQ(run.first(), QStringLiteral("/usr/bin/scrot"));
    EXPECT_TRUE(run.contains(QStringLiteral("--select")));
    // The path is one element of the argument list although its file name contains a space; if it
    // were split there, the last element would lack the folder and the checks below would fail.
    const QString file = run.last();
    EXPECT_EQ(QFileInfo(file).absolutePath(), folder);
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith(QStringLiteral("Screenshot ")));
    EXPECT_TRUE(file.endsWith(QStringLiteral(".png")));
    // Starting a capture also starts the wait for its file, and the button is locked meanwhile so
    // that a second capture cannot be started on top.
    EXPECT_TRUE(setup->isWaiting());
    EXPECT_FALSE(button("captureNow")->isEnabled());
}

} // namespace
