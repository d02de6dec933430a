// The screenshot controller with a stand-in capture program that writes, cancels or fails, and
// the watching of a screenshot folder.

#include "Watchers/ScreenshotController.h"

#include "Common/AlertPresenter.h"
#include "Common/AppModel.h"
#include "Common/ShellServices.h"
#include "Pondry/Watchers/WatcherDoubles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace pondry;
using namespace pondry::test;

namespace {

// Runs ScreenshotController against shell scripts that stand in for a capture program, and against
// a folder of its own in a temporary directory. CountingAlerts answers an alert with 0 at once and
// keeps its message, so a test can tell a failed capture from a cancelled one.
// ScreenshotControllerTest owns the model and the services and builds controllers around a script;
// ScreenshotFolderTest adds a watched folder and a clock that moves when a test moves it. Settings
// are stored in the model before a controller is built or told to update, and results are read
// from the shelves the coordinator recorded.
class CountingAlerts : public AlertPresenter
{
public:
    QStringList messages;
    int run(const Alert &alert) override
    {
        messages.append(alert.message);
        return 0;
    }
};

// A file needs both halves to count: "Screenshot notes.txt" has the name without an image or video
// extension, "holiday.png" the extension without the name, and "Screenshot" no extension. "screen
// shot 2026.JPG" shows that upper and lower case do not matter and that the word may be split.
TEST(ScreenshotFiles, AreKnownByTheNamesTheCaptureToolsGiveAndTheirExtension)
{
    struct Case
    {
        const char *name;
        bool screenshot;
    };
    for (const Case &c : {Case{"Screenshot from 2026-12-16 09-30-00.png", true},
                          Case{"Screenshot_20261216_093000.png", true},
                          Case{"screen shot 2026.JPG", true},
                          Case{"Screencast from 2026-12-16.webm", true},
                          Case{"2026-12-16-093000_1920x1080_scrot.png", true},
                          Case{"Screenshot notes.txt", false},
                          Case{"holiday.png", false},
                          Case{"Screenshot", false}}) {
        SCOPED_TRACE(c.name);
        // Nothing exists under /any/, so the answer has to come from the path's text and not from
        // opening the file.
        EXPECT_EQ(ScreenshotController::isScreenshotFile(QStringLiteral("/any/") + QString::fromUtf8(c.name)),
                  c.screenshot);
    }
}

// The prefix becomes part of a file name inside the save folder, so a slash or a bare ".." would
// change which folder the file lands in. The test pins down those two properties for odd prefixes
// and leaves open what takes the place of the removed characters.
TEST(ScreenshotPrefix, NeverLeadsOutOfTheFolder)
{
    EXPECT_EQ(ScreenshotController::safePrefix(QStringLiteral("Screenshot")), QStringLiteral("Screenshot"));
    for (const char *prefix : {"../../escape", "a/b", ".."}) {
        SCOPED_TRACE(prefix);
        const QString safe = ScreenshotController::safePrefix(QString::fromUtf8(prefix));
        EXPECT_FALSE(safe.contains(QLatin1Char('/')));
        // Needed beside the slash check because ".." holds no slash and would pass that one
        // unchanged.
        EXPECT_NE(safe, QStringLiteral(".."));
    }
}

// Common ground for the controller tests: a model that keeps its data in a temporary directory, a
// coordinator that records new shelves, and a small red image for the scripts to hand out as a
// capture.
class ScreenshotControllerTest : public ::testing::Test
{
protected:
    ScreenshotControllerTest()
        : model(dir.filePath(QStringLiteral("data")))
        , coordinator(model)
    {
        // The services hold a pointer to the coordinator member, which is declared before them and
        // so outlives them.
        services.coordinator = &coordinator;
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        image.save(dir.filePath(QStringLiteral("image.png")));
    }

    // A capture program that does what `body` says with the output file in $FILE.
    std::unique_ptr<ScreenshotController> controllerWithTool(const QString &body)
    {
        // The counter gives each script its own name (tool-1, tool-2 and so on), so a test can
        // hold several controllers without one script overwriting another.
        const QString script = dir.filePath(QStringLiteral("tool-%1").arg(++tools));
        QFile file(script);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The empty loop walks through all arguments and leaves the last one in FILE. It relies on
        // the chosen tool taking its output path as the last argument: called with "--x
        // /tmp/a.png", the script ends up with FILE=/tmp/a.png.
        file.write(QStringLiteral("#!/bin/sh\nfor FILE; do :; done\n%1\n").arg(body).toUtf8());
        file.close();
        // The controller starts the script as a program, so it needs the execute bit; it is set
        // after close(), when the content is on disk.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ScreenshotTool tool = ScreenshotTool::table().at(3); // scrot's arguments
        // The table is read by position, so this check reports a reordered table here instead of
        // letting later tests fail with arguments of another tool.
        EXPECT_EQ(tool.id, ScreenshotTool::Id::scrot);
        tool.program = script;
        ScreenshotController::Environment environment;
        environment.tool = std::optional<ScreenshotTool>(tool);
        // An empty function is passed on as it is when a test has set no clock; a folder test sets
        // it in its constructor, before a controller is made.
        environment.now = now;
        return std::make_unique<ScreenshotController>(model, services, alerts, environment);
    }

    void captureAndWait(ScreenshotController &controller)
    {
        // The spy is connected before capture() starts, so the signal cannot slip by. wait() runs
        // the event loop, which the external program needs to report its end, and gives up after
        // 10 seconds. The ASSERT leaves this helper, not the calling test.
        QSignalSpy finished(&controller, &ScreenshotController::captureFinished);
        controller.capture(ScreenshotControllerInterface::Mode::screen);
        ASSERT_TRUE(finished.wait(10000));
    }

    void setDistribution(AppSettings::ScreenshotDistribution distribution)
    {
        // Changes a copy of the current settings and stores it back, so the other settings keep
        // their values.
        AppSettings settings = model.settings();
        settings.screenshotDistribution = distribution;
        model.setSettings(settings);
    }

    // Order matters here: the directory is made first because the model's path is built from it,
    // and the model before the coordinator that is constructed with it. Destruction runs the other
    // way, so the directory goes last.
    QTemporaryDir dir;
    AppModel model;
    RecordingCoordinator coordinator;
    ShellServices services;
    CountingAlerts alerts;
    int tools = 0;
    std::function<QDateTime()> now; // the wall clock when null
};

// The watched screenshot folder with the clock in the test's hand.
class ScreenshotFolderTest : public ScreenshotControllerTest
{
protected:
    ScreenshotFolderTest()
    {
        // Reads the clock member anew on each call, so moving it also moves time for controllers
        // and watchers that already hold this function.
        now = [this] { return clock; };
        QDir().mkpath(folder);
        // Big and noisy enough that a part of it does not read as an image.
        QImage image(400, 300, QImage::Format_RGB32);
        // The remainders stay below 256 and so fit a colour channel. Pixel (1, 0) gives 7919 % 251
        // = 138, 0 and 1, while its neighbour below the origin, (0, 1), gives 62, 0 and 31; such
        // jumps compress badly and keep the PNG large.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb((x * 7919 + y * 104729) % 251, (x * y) % 253, (x + y * 31) % 241));
        }
        image.save(dir.filePath(QStringLiteral("capture.png")));
    }

    // Stores the settings first, then builds the controller and starts the watching. Files put in
    // the folder before this call count as old, so a test decides what is new by where it places
    // the call. The script just exits because no capture is started here.
    void watch(bool copyImage = false)
    {
        AppSettings settings = model.settings();
        settings.screenshotMonitoring = true;
        settings.screenshotMonitorPath = folder;
        settings.screenshotCopyToClipboard = copyImage;
        model.setSettings(settings);
        controller = controllerWithTool(QStringLiteral("exit 0"));
        controller->updateMonitoring();
        ASSERT_TRUE(controller->isWatching());
    }

    // Lets the watcher look at its new files, then a while pass without them changing.
    void letSettle(const std::function<bool()> &until = {})
    {
        // Time passes in two ways: the real wait gives the watcher's timers the chance to fire,
        // and the jump of the clock makes the file look unchanged for two seconds. With a
        // condition the wait ends as soon as it holds; without one a fixed span has to pass, since
        // a test that expects no shelf has no event to wait for.
        QTest::qWait(2 * ScreenshotFolderWatcher::pollMs);
        clock = clock.addSecs(2);
        if (until)
            EXPECT_TRUE(QTest::qWaitFor(until, 5000));
        else
            QTest::qWait(3 * ScreenshotFolderWatcher::settleCheckMs);
    }

    QStringList shelvedNames() const
    {
        QStringList names;
        // Takes the first item of each recorded shelf, which is enough because these tests expect
        // one screenshot per shelf.
        for (const QList<ShelfItem> &shelf : coordinator.newShelves)
            names.append(QFileInfo(shelf.first().url.toLocalFile()).fileName());
        return names;
    }

    const QString folder = dir.filePath(QStringLiteral("Pictures/Screenshots"));
    QDateTime clock = QDateTime(QDate(2026, 12, 16), QTime(9, 0), Qt::UTC);
    // Declared in this class so that it is destroyed before the model, services and alerts of the
    // base class, which it was built with.
    std::unique_ptr<ScreenshotController> controller;
};

// A capture tool writes its file in place, as scrot does: empty at first, then in parts. It
// reaches a shelf (and the clipboard) whole, never before.
TEST_F(ScreenshotFolderTest, ACaptureWrittenInPlaceReachesAShelfOnlyOnceWhole)
{
    watch(true);
    const QString source = dir.filePath(QStringLiteral("capture.png"));
    const qint64 half = QFileInfo(source).size() / 2;
    QProcess writer;
    // After the script text, sh takes the source as $0, the target as $1 and the size of the first
    // part as $2. Descriptor 3 creates the target empty and stays open; each read then holds the
    // script until the test sends a newline. tail counts from 1, so with a half of 500 head writes
    // bytes 1 to 500 and tail goes on at byte 501, with no gap and no overlap.
    writer.start(QStringLiteral("sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("exec 3>\"$1\"; echo created; read a; head -c \"$2\" \"$0\" >&3; echo half; read b; "
                                 "tail -c +\"$(($2 + 1))\" \"$0\" >&3; echo whole; read c"),
                  source, folder + QStringLiteral("/Screenshot 1.png"), QString::number(half)});
    // Waits until the script reports the stage it reached, so the checks that follow look at a
    // known file content. The script prints one line and then blocks, which keeps the lines from
    // piling up.
    const auto step = [&writer](const QByteArray &said) {
        ASSERT_TRUE(writer.waitForReadyRead(5000));
        ASSERT_EQ(writer.readLine().trimmed(), said);
    };
    step("created");
    letSettle();
    EXPECT_TRUE(coordinator.newShelves.isEmpty()) << "an empty file";
    writer.write("\n");
    step("half");
    letSettle();
    EXPECT_TRUE(coordinator.newShelves.isEmpty()) << "half a capture";
    writer.write("\n");
    step("whole");
    // The script is still waiting in its last read with the target open, so the capture has to be
    // accepted without the writer closing it.
    letSettle([this] { return !coordinator.newShelves.isEmpty(); });
    EXPECT_EQ(shelvedNames(), QStringList{QStringLiteral("Screenshot 1.png")});
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(400, 300)) << "the copied image";
    // Lets the last read return so the script can end before the process object is destroyed.
    writer.write("\n");
    writer.waitForFinished(5000);
}

// What a folder held is not new when it comes back after it could not be listed; a name that
// left a readable listing and came back is.
TEST_F(ScreenshotFolderTest, AFolderThatGoesAwayAndComesBackHoldsNothingNew)
{
    const QString source = dir.filePath(QStringLiteral("capture.png"));
    // Copied before watch(), so it is part of what the folder held at the start; that is why 4
    // shelves and not 5 are expected below.
    QFile::copy(source, folder + QStringLiteral("/Screenshot 0.png"));
    watch();
    for (int i = 1; i <= 4; ++i)
        QFile::copy(source, folder + QStringLiteral("/Screenshot %1.png").arg(i));
    letSettle([this] { return coordinator.newShelves.size() == 4; });

    const QString away = dir.filePath(QStringLiteral("away"));
    ASSERT_TRUE(QDir().rename(folder, away));
    // Gives the watcher time to notice that the folder is missing before it comes back; otherwise
    // both renames could fall between two looks.
    letSettle();
    ASSERT_TRUE(QDir().rename(away, folder));
    letSettle();
    EXPECT_EQ(coordinator.newShelves.size(), 4) << shelvedNames().join(QLatin1Char(',')).toStdString();

    // Harder than the rename: the folder and its files are made anew under the old names. The
    // count stays at 4, so names known before the gap stay known even when the files behind them
    // are different ones.
    QDir(folder).removeRecursively();
    letSettle();
    QDir().mkpath(folder);
    for (int i = 0; i <= 4; ++i)
        QFile::copy(source, folder + QStringLiteral("/Screenshot %1.png").arg(i));
    letSettle();
    EXPECT_EQ(coordinator.newShelves.size(), 4) << shelvedNames().join(QLatin1Char(',')).toStdString();

    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/Screenshot 2.png")));
    // The folder stays readable here, so the watcher can list it without this name and drop it.
    // Copying the file back at once could hide that it was ever gone. The count then goes from 4
    // to 5.
    letSettle();
    QFile::copy(source, folder + QStringLiteral("/Screenshot 2.png"));
    letSettle([this] { return coordinator.newShelves.size() == 5; });
    EXPECT_EQ(shelvedNames().last(), QStringLiteral("Screenshot 2.png"));
}

// A screenshot folder not made yet (a desktop that has saved no capture so far) is waited for
// through the folders above it, not looked for on the clock: nothing wakes while it is missing.
TEST_F(ScreenshotFolderTest, AFolderNotMadeYetIsWaitedForWithoutTheClock)
{
    const QString source = dir.filePath(QStringLiteral("capture.png"));
    const QString later = dir.filePath(QStringLiteral("Captures/Screenshots"));
    // Uses the watcher directly, without a controller, for a path whose parent is missing too.
    // Both levels are made later in one mkpath() call.
    ScreenshotFolderWatcher watcher(later, {}, now);
    QStringList handed;
    QObject::connect(&watcher, &ScreenshotFolderWatcher::newFiles, [&](const QStringList &paths) { handed += paths; });
    EXPECT_FALSE(watcher.looksOnTheClock()) << "a missing folder is looked for every interval";

    ASSERT_TRUE(QDir().mkpath(later));
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.watchesItsFolder(); }, 5000)) << "the folder made was not seen";
    EXPECT_FALSE(watcher.looksOnTheClock());
    ASSERT_TRUE(QFile::copy(source, later + QStringLiteral("/Screenshot 1.png")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.isSettling(); }, 5000));
    // The test calls settle() itself. The two looks are two seconds apart on the test's clock,
    // 9:00:02 and 9:00:04, and the file does not change between them. The call is repeated inside
    // the wait because the hand-over need not come within the first one.
    clock = clock.addSecs(2);
    watcher.settle();
    clock = clock.addSecs(2);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            watcher.settle();
            return !handed.isEmpty();
        },
        5000));
    EXPECT_EQ(handed, QStringList{later + QStringLiteral("/Screenshot 1.png")});
}

TEST_F(ScreenshotControllerTest, CapturesGoOnShelvesAsTheDistributionSays)
{
    // The script copies the red image to the path the controller asked for, which is what a
    // successful capture looks like from outside.
    auto controller = controllerWithTool(QStringLiteral("cp '%1' \"$FILE\"").arg(dir.filePath("image.png")));
    captureAndWait(*controller);
    captureAndWait(*controller);
    ASSERT_EQ(coordinator.newShelves.size(), 2);
    const ShelfItem first = coordinator.newShelves.first().first();
    EXPECT_EQ(first.origin, ShelfItem::Origin::screenshot);
    EXPECT_EQ(QFileInfo(first.url.toLocalFile()).absolutePath(),
              model.folders().folder(AppFolders::Kind::screenshots));
    EXPECT_TRUE(QFileInfo(first.url.toLocalFile()).fileName().startsWith(QStringLiteral("Screenshot ")));

    // Switched on the same controller between captures. The third image joins a shelf that exists:
    // still 2 new shelves, and the shelf used for screenshots grows from 1 to 2 items.
    setDistribution(AppSettings::ScreenshotDistribution::sameShelf);
    captureAndWait(*controller);
    EXPECT_EQ(coordinator.newShelves.size(), 2);
    ASSERT_TRUE(controller->screenshotShelf());
    EXPECT_EQ(model.library().shelf(*controller->screenshotShelf())->items.size(), 2);
    EXPECT_TRUE(alerts.messages.isEmpty());
}

TEST_F(ScreenshotControllerTest, ACancelledCaptureLeavesNoShelfAndAFailedOneSaysSo)
{
    // Ending with 0 and writing no file stands for a cancel: no shelf and no message.
    auto cancelled = controllerWithTool(QStringLiteral("exit 0"));
    captureAndWait(*cancelled);
    EXPECT_TRUE(coordinator.newShelves.isEmpty());
    EXPECT_TRUE(alerts.messages.isEmpty());

    // A non-zero exit code with text on stderr is a failure, which leaves no shelf either but
    // shows one alert.
    auto failing = controllerWithTool(QStringLiteral("echo broken >&2; exit 3"));
    captureAndWait(*failing);
    EXPECT_TRUE(coordinator.newShelves.isEmpty());
    EXPECT_EQ(alerts.messages, QStringList{QStringLiteral("The screenshot didn't work")});

    AppSettings settings = model.settings();
    settings.screenshotsEnabled = false;
    model.setSettings(settings);
    auto off = controllerWithTool(QStringLiteral("cp '%1' \"$FILE\"").arg(dir.filePath("image.png")));
    // Called directly and not through captureAndWait(), because a capture that is switched off
    // starts nothing whose end could be awaited.
    off->capture(ScreenshotControllerInterface::Mode::screen);
    EXPECT_TRUE(coordinator.newShelves.isEmpty());
}

// Runs on the wall clock, since this fixture leaves the clock function empty. Three files stand
// for the three cases: there before the watching, new with a foreign name, and new with a
// screenshot name.
TEST_F(ScreenshotControllerTest, TheWatchedFolderPutsOnlyNewScreenshotsOnShelves)
{
    const QString folder = dir.filePath(QStringLiteral("Pictures/Screenshots"));
    QDir().mkpath(folder);
    QFile::copy(dir.filePath("image.png"), folder + QStringLiteral("/Screenshot old.png"));
    AppSettings settings = model.settings();
    settings.screenshotMonitoring = true;
    settings.screenshotMonitorPath = folder;
    model.setSettings(settings);
    auto controller = controllerWithTool(QStringLiteral("exit 0"));
    controller->updateMonitoring();
    ASSERT_TRUE(controller->isWatching());

    // Copied ahead of the real screenshot, so it is already in the folder when the first shelf
    // appears and the count of 1 also speaks for it.
    QFile::copy(dir.filePath("image.png"), folder + QStringLiteral("/holiday.png"));
    QFile::copy(dir.filePath("image.png"), folder + QStringLiteral("/Screenshot new.png"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !coordinator.newShelves.isEmpty(); }, 5000));
    ASSERT_EQ(coordinator.newShelves.size(), 1);
    EXPECT_EQ(coordinator.newShelves.first().first().url,
              QUrl::fromLocalFile(folder + QStringLiteral("/Screenshot new.png")));

    settings.screenshotMonitoring = false;
    model.setSettings(settings);
    controller->updateMonitoring();
    EXPECT_FALSE(controller->isWatching());
}

TEST_F(ScreenshotControllerTest, RestoringDefaultsLeavesWatchingAlone)
{
    AppSettings changed = model.settings();
    changed.screenshotFormat = AppSettings::ScreenshotFormat::jpg;
    changed.screenshotPrefix = QStringLiteral("Shot");
    changed.screenshotCopyToClipboard = true;
    changed.screenshotFolderBookmark = QByteArray("x");
    changed.screenshotMonitoring = true;
    changed.screenshotMonitorPath = QStringLiteral("/somewhere");
    model.setSettings(changed);
    auto controller = controllerWithTool(QStringLiteral("exit 0"));
    controller->restoreDefaults();
    // Begins with default settings and puts back just the two watching values. Comparing the whole
    // object shows that format, prefix, clipboard copy and save folder all went back to their
    // defaults.
    AppSettings expected;
    expected.screenshotMonitoring = true;
    expected.screenshotMonitorPath = QStringLiteral("/somewhere");
    EXPECT_EQ(model.settings(), expected);
}

} // namespace
