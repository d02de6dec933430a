/*
 * Runs real capture tools against the current X11 display, once for a whole screen and once for an
 * area selection cancelled by synthetic key presses. Captures return a future: the first test
 * blocks on its result, while the second polls it so that it can keep sending Escape.
 */
#include "actions/Screenshot.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace pondry;

TEST(ScreenCapture, WholeScreenWithTheFirstInstalledTool)
{
    const auto tool = ScreenshotTool::firstInstalled();
    ASSERT_TRUE(tool) << "no screen-capture tool; scripts/bootstrap installs scrot";
    QTemporaryDir dir;
    const auto result = Screenshot::capture(Screenshot::Mode::screen, AppSettings::ScreenshotFormat::png,
                                            false, "", dir.filePath("Screenshots"), tool)
                            .result();
    ASSERT_TRUE(result) << result.error().errorDescription().toStdString();
    ASSERT_TRUE(result->has_value()) << tool->name.toStdString() << " wrote nothing";
    const QString file = **result;
    EXPECT_TRUE(QFileInfo(file).fileName().startsWith("Screenshot "));
    const QImage image(file);
    ASSERT_FALSE(image.isNull());
    // Screen geometry is in device-independent pixels, the picture in physical ones: 1920x1080 at
    // ratio 2 must give 3840x2160.
    EXPECT_EQ(image.size(), QGuiApplication::primaryScreen()->geometry().size()
                                * QGuiApplication::primaryScreen()->devicePixelRatio());
}

TEST(ScreenCapture, EscapeCancelsAnAreaSelection)
{
    const auto tool = ScreenshotTool::installed(ScreenshotTool::Id::scrot);
    if (!tool)
        GTEST_SKIP() << "scrot is not installed";
    QTemporaryDir dir;
    auto future = Screenshot::capture(Screenshot::Mode::area, AppSettings::ScreenshotFormat::png, false,
                                      "", dir.filePath("Screenshots"), tool);
    // The selection starts once scrot has grabbed the keyboard; until then a key goes elsewhere,
    // so keep pressing Escape until the capture ends.
    for (int i = 0; i < 200 && !future.isFinished(); ++i) {
        // With up to 200 rounds of 50 ms, the wait lasts at least 10 seconds before giving up, and
        // ends early once the capture finishes.
        QProcess::execute("xdotool", {"key", "Escape"});
        QTest::qWait(50);
    }
    // Must come before result(), which would block for as long as the selection stays open.
    ASSERT_TRUE(future.isFinished());
    const auto result = future.result();
    ASSERT_TRUE(result) << result.error().errorDescription().toStdString();
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_TRUE(QDir(dir.filePath("Screenshots")).isEmpty());
}
