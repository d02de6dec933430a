/*
 * Exercises the presenter that builds, shows, closes and restores the program's windows, against a
 * real window system. Each test gets its own temporary frames file, and a second presenter built
 * on that file stands for the next run of the program. Tests present a window, wait until it is
 * exposed, then compare its object, size or position with what was asked. Checks that depend on
 * the window manager poll through one helper, since moves, activation and hiding can take effect
 * later than the call.
 */
#include "Shell/WindowPresenter.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace pondry;

namespace {

// Window managers place and decorate windows asynchronously: wait for what they report.
bool waitUntil(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, 5000);
}

class WindowPresenterTest : public ::testing::Test
{
protected:
    QString framesFile() const { return dir.filePath(QStringLiteral("frames.conf")); }

    // Builds a new presenter on the same file, so frames written by one run are there for the
    // next. Whatever an earlier run kept in memory is gone once its object is destroyed.
    std::unique_ptr<WindowPresenter> newRun()
    {
        return std::make_unique<WindowPresenter>(framesFile());
    }

    // googletest creates a fresh fixture for each test, so saved frames do not pass from one test
    // to another.
    QTemporaryDir dir;
};

TEST_F(WindowPresenterTest, PresentingTwiceShowsOneWindowAndBuildsItsContentOnce)
{
    auto presenter = newRun();
    int built = 0;
    presenter->setContentBuilder(WindowPresenter::settingsId, [&] {
        ++built;
        return new QLabel(QStringLiteral("panes"));
    });
    // The spy has to be connected before the first presentation, or the signal would be missed and
    // the count would be 0.
    QSignalSpy created(presenter.get(), &WindowPresenter::windowCreated);

    presenter->presentSettings();
    QWidget *first = presenter->window(WindowPresenter::settingsId);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    presenter->presentSettings();

    EXPECT_EQ(presenter->window(WindowPresenter::settingsId), first);
    EXPECT_EQ(presenter->windows().size(), 1);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(created.count(), 1);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Pondry Settings"));
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == first; }));
}

TEST_F(WindowPresenterTest, ClosedWindowComesBackAsTheSameObjectWithItsState)
{
    auto presenter = newRun();
    QLabel *content = nullptr;
    presenter->setContentBuilder(WindowPresenter::quickStartId, [&] {
        content = new QLabel(QStringLiteral("page 0"));
        return content;
    });
    presenter->presentQuickStart();
    QWidget *window = presenter->window(WindowPresenter::quickStartId);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Changing the label after it was built tells the kept content from a rebuilt one, which would
    // read page 0 again.
    content->setText(QStringLiteral("page 3"));
    const QPoint placed = window->pos();

    EXPECT_TRUE(presenter->close(WindowPresenter::quickStartId));
    EXPECT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    presenter->presentQuickStart();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    EXPECT_EQ(presenter->window(WindowPresenter::quickStartId), window);
    EXPECT_EQ(content->text(), QStringLiteral("page 3"));
    EXPECT_TRUE(waitUntil([&] { return window->pos() == placed; }));
}

TEST_F(WindowPresenterTest, ClosingAWindowNeverOpenedDoesNothing)
{
    auto presenter = newRun();
    EXPECT_FALSE(presenter->close(WindowPresenter::aboutId));
    EXPECT_TRUE(presenter->windows().isEmpty());
}

TEST_F(WindowPresenterTest, WindowsOpenCentredAtTheirSizeAndOnlySomeResize)
{
    auto presenter = newRun();
    struct Case
    {
        void (WindowPresenter::*present)();
        QString id;
        QString title;
        QSize size;
        bool resizable;
    };
    const Case cases[] = {
        {&WindowPresenter::presentSettings, "settings", "Pondry Settings", {760, 540}, true},
        {&WindowPresenter::presentQuickStart, "quickstart", "Getting Started with Pondry",
         {580, 440}, false},
        {&WindowPresenter::presentWhatsNew, "whatsnew", "Pondry Release Notes", {520, 480}, false},
        {&WindowPresenter::presentHistory, "history", "Shared Links", {640, 420}, true},
        {&WindowPresenter::presentAbout, "about", "About Pondry", {440, 420}, false},
        {&WindowPresenter::presentScreenshotSetup, "screenshot-setup", "System Screenshots",
         {520, 360}, false},
    };
    // The free area leaves out panels and docks, so its centre can differ from the centre of the
    // full screen.
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    for (const Case &c : cases) {
        (presenter.get()->*c.present)();
        QWidget *window = presenter->window(c.id);
        ASSERT_NE(window, nullptr) << c.id.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_EQ(window->windowTitle(), c.title);
        EXPECT_EQ(window->size(), c.size) << c.id.toStdString();
        const QPoint offset = window->geometry().center() - screenCentre;
        // The horizontal and vertical distances are added and may reach 40 pixels together; 15
        // across and 25 down still passes.
        EXPECT_LE(offset.manhattanLength(), 40) << c.id.toStdString();
        // A window of fixed size has equal minimum and maximum sizes, so unequal ones mean it can
        // be resized.
        EXPECT_EQ(window->minimumSize() != window->maximumSize(), c.resizable) << c.id.toStdString();
        presenter->close(c.id);
    }
    // Closed windows stay in the list: the loop closed each of the six, and they are still
    // counted.
    EXPECT_EQ(presenter->windows().size(), 6);
}

// A window of a fixed size held content that needed more at a larger font, and cut it at the
// window's edge: the window grows to what its content needs, and keeps its size where it fits.
TEST_F(WindowPresenterTest, AFixedWindowGrowsToContentThatNeedsMoreThanItsSize)
{
    auto presenter = newRun();
    // Each axis takes the larger of the asked 300 × 200 and the content's minimum. For needsWider,
    // 420 beats 300 and 200 beats 100, which gives 420 × 200.
    const struct
    {
        QString id;
        QSize least;
        QSize shown;
    } cases[] = {
        {"needsMore", {420, 260}, {420, 260}},
        {"needsWider", {420, 100}, {420, 200}},
        {"fits", {200, 100}, {300, 200}},
    };
    for (const auto &c : cases) {
        QWidget *window = presenter->present(c.id, c.id, false, {300, 200}, [&] {
            auto *content = new QWidget;
            content->setMinimumSize(c.least);
            return content;
        });
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_EQ(window->size(), c.shown) << c.id.toStdString();
        EXPECT_EQ(window->minimumSize(), window->maximumSize()) << c.id.toStdString();
    }
}

TEST_F(WindowPresenterTest, TheNextRunOpensAWindowAtTheFrameTheUserLeftItAt)
{
    QRect moved;
    {
        // This presenter is destroyed at the end of the block, so the second one can learn the
        // frame only from the file.
        auto presenter = newRun();
        presenter->presentHistory();
        QWidget *window = presenter->window(WindowPresenter::historyId);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->setGeometry(QRect(120, 140, 700, 500));
        // The frame is taken only after the window manager has applied it, otherwise the old
        // geometry could be recorded as the expected one.
        ASSERT_TRUE(waitUntil([&] { return window->geometry() == QRect(120, 140, 700, 500); }));
        moved = window->geometry();
    }
    EXPECT_TRUE(QSettings(framesFile(), QSettings::IniFormat).contains("Pondry.history"));

    auto nextRun = newRun();
    nextRun->presentHistory();
    QWidget *window = nextRun->window(WindowPresenter::historyId);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_TRUE(waitUntil([&] { return window->geometry() == moved; }))
        << window->geometry().x() << "," << window->geometry().y() << " "
        << window->geometry().width() << "x" << window->geometry().height();

    // A window never saved still opens at its own size.
    nextRun->presentAbout();
    EXPECT_EQ(nextRun->window(WindowPresenter::aboutId)->size(), QSize(440, 420));
}

} // namespace

namespace {

// At a large scale factor on a small screen the settings window was taller than the screen: no
// window is made larger than the screen's free area, nor placed off it.
TEST_F(WindowPresenterTest, AWindowLargerThanTheScreenIsCappedToItsFreeArea)
{
    auto presenter = newRun();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (const bool resizable : {true, false}) {
        const QString id = resizable ? QStringLiteral("huge") : QStringLiteral("hugeFixed");
        // The request exceeds the free area by 800 × 600 on whatever screen runs the test, so the
        // cap has to act on both axes.
        QWidget *window = presenter->present(id, id, resizable, area.size() + QSize(800, 600), [] { return new QWidget; });
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // frameGeometry includes the title bar and borders, so a decorated window's content must
        // be smaller than the free area by that much.
        EXPECT_LE(window->frameGeometry().height(), area.height()) << id.toStdString();
        EXPECT_LE(window->frameGeometry().width(), area.width()) << id.toStdString();
        EXPECT_TRUE(area.contains(window->geometry())) << id.toStdString();
    }
}

} // namespace
