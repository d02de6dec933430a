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
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace pondry;
using namespace pondry::test;

namespace {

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
        EXPECT_EQ(ScreenshotController::isScreenshotFile(QStringLiteral("/any/") + QString::fromUtf8(c.name)),
                  c.screenshot);
    }
}

TEST(ScreenshotPrefix, NeverLeadsOutOfTheFolder)
{
    EXPECT_EQ(ScreenshotController::safePrefix(QStringLiteral("Screenshot")), QStringLiteral("Screenshot"));
    for (const char *prefix : {"../../escape", "a/b", ".."}) {
        SCOPED_TRACE(prefix);
        const QString safe = ScreenshotController::safePrefix(QString::fromUtf8(prefix));
        EXPECT_FALSE(safe.contains(QLatin1Char('/')));
        EXPECT_NE(safe, QStringLiteral(".."));
    }
}

class ScreenshotControllerTest : public ::testing::Test
{
protected:
    ScreenshotControllerTest()
        : model(dir.filePath(QStringLiteral("data")))
        , coordinator(model)
    {
        services.coordinator = &coordinator;
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        image.save(dir.filePath(QStringLiteral("image.png")));
    }

    // A capture program that does what `body` says with the output file in $FILE.
    std::unique_ptr<ScreenshotController> controllerWithTool(const QString &body)
    {
        const QString script = dir.filePath(QStringLiteral("tool-%1").arg(++tools));
        QFile file(script);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\nfor FILE; do :; done\n%1\n").arg(body).toUtf8());
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ScreenshotTool tool = ScreenshotTool::table().at(3); // scrot's arguments
        EXPECT_EQ(tool.id, ScreenshotTool::Id::scrot);
        tool.program = script;
        ScreenshotController::Environment environment;
        environment.tool = std::optional<ScreenshotTool>(tool);
        return std::make_unique<ScreenshotController>(model, services, alerts, environment);
    }

    void captureAndWait(ScreenshotController &controller)
    {
        QSignalSpy finished(&controller, &ScreenshotController::captureFinished);
        controller.capture(ScreenshotControllerInterface::Mode::screen);
        ASSERT_TRUE(finished.wait(10000));
    }

    void setDistribution(AppSettings::ScreenshotDistribution distribution)
    {
        AppSettings settings = model.settings();
        settings.screenshotDistribution = distribution;
        model.setSettings(settings);
    }

    QTemporaryDir dir;
    AppModel model;
    RecordingCoordinator coordinator;
    ShellServices services;
    CountingAlerts alerts;
    int tools = 0;
};

TEST_F(ScreenshotControllerTest, CapturesGoOnShelvesAsTheDistributionSays)
{
    auto controller = controllerWithTool(QStringLiteral("cp '%1' \"$FILE\"").arg(dir.filePath("image.png")));
    captureAndWait(*controller);
    captureAndWait(*controller);
    ASSERT_EQ(coordinator.newShelves.size(), 2);
    const ShelfItem first = coordinator.newShelves.first().first();
    EXPECT_EQ(first.origin, ShelfItem::Origin::screenshot);
    EXPECT_EQ(QFileInfo(first.url.toLocalFile()).absolutePath(),
              model.folders().folder(AppFolders::Kind::screenshots));
    EXPECT_TRUE(QFileInfo(first.url.toLocalFile()).fileName().startsWith(QStringLiteral("Screenshot ")));

    setDistribution(AppSettings::ScreenshotDistribution::sameShelf);
    captureAndWait(*controller);
    EXPECT_EQ(coordinator.newShelves.size(), 2);
    ASSERT_TRUE(controller->screenshotShelf());
    EXPECT_EQ(model.library().shelf(*controller->screenshotShelf())->items.size(), 2);
    EXPECT_TRUE(alerts.messages.isEmpty());
}

TEST_F(ScreenshotControllerTest, ACancelledCaptureLeavesNoShelfAndAFailedOneSaysSo)
{
    auto cancelled = controllerWithTool(QStringLiteral("exit 0"));
    captureAndWait(*cancelled);
    EXPECT_TRUE(coordinator.newShelves.isEmpty());
    EXPECT_TRUE(alerts.messages.isEmpty());

    auto failing = controllerWithTool(QStringLiteral("echo broken >&2; exit 3"));
    captureAndWait(*failing);
    EXPECT_TRUE(coordinator.newShelves.isEmpty());
    EXPECT_EQ(alerts.messages, QStringList{QStringLiteral("The screenshot didn't work")});

    AppSettings settings = model.settings();
    settings.screenshotsEnabled = false;
    model.setSettings(settings);
    auto off = controllerWithTool(QStringLiteral("cp '%1' \"$FILE\"").arg(dir.filePath("image.png")));
    off->capture(ScreenshotControllerInterface::Mode::screen);
    EXPECT_TRUE(coordinator.newShelves.isEmpty());
}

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
    AppSettings expected;
    expected.screenshotMonitoring = true;
    expected.screenshotMonitorPath = QStringLiteral("/somewhere");
    EXPECT_EQ(model.settings(), expected);
}

} // namespace
