/*
 * Checks that one process-wide taskbar setting adds the skip-taskbar state to an open window,
 * removes it again, and applies to a window shown later. A helper asks X11 for a window's
 * _NET_WM_STATE through the xprop program, and the test polls that text for up to five seconds
 * after a change.
 */
#include "Shell/TaskbarPresence.h"

#include <QProcess>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace pondry;

namespace {

// The window's state as the window manager keeps it.
QString netWmState(const QWidget &window)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window.winId()),
                                          QStringLiteral("_NET_WM_STATE")});
    // The output is read only after xprop has ended or five seconds have passed.
    xprop.waitForFinished(5000);
    return QString::fromUtf8(xprop.readAllStandardOutput());
}

TEST(TaskbarPresence, WindowsLeaveAndRejoinTheTaskbarWithTheSetting)
{
    TaskbarPresence::shared().setShown(false);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Taskbar test"));
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(QTest::qWaitFor([&] { return netWmState(window).contains("_NET_WM_STATE_SKIP_TASKBAR"); }, 5000))
        << qPrintable(netWmState(window));

    TaskbarPresence::shared().setShown(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !netWmState(window).contains("_NET_WM_STATE_SKIP_TASKBAR"); }, 5000))
        << qPrintable(netWmState(window));

    // A window shown later follows the current setting.
    TaskbarPresence::shared().setShown(false);
    QWidget later;
    later.resize(200, 100);
    later.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&later));
    EXPECT_TRUE(QTest::qWaitFor([&] { return netWmState(later).contains("_NET_WM_STATE_SKIP_TASKBAR"); }, 5000));
    // The shared object outlives this test, so it is set back to shown at the end.
    TaskbarPresence::shared().setShown(true);
}

} // namespace
