// The shelf windows of the real pondry program under each desktop's window manager, each on an X
// server of its own with four workspaces: where a new shelf shows, docking at both edges, the
// window keys, the keyboard after the preview, and the states a shelf carries for panels and
// pagers; several shelves at once beside other programs' windows, every state the window manager
// gives a new shelf from its map on, and where the preview opens. One window manager runs for all
// the cases of its program run.

#include "support/RunningPondry.h"
#include "support/TrayHost.h"
#include "support/WindowManagerDisplay.h"
#include "support/WindowStateRecord.h"
#include "support/XDoTool.h"

#include <QDir>
#include <QScopeGuard>
#include <QJsonArray>
#include <QProcess>
#include <QRect>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <memory>
#include <optional>

// The window manager's name in the test's name and messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << text.toStdString();
}

namespace {

using namespace pondry;
using test::RunningPondry;
using test::TrayHost;
using test::WindowManagerDisplay;
using test::WindowStateRecord;
using test::geometryOf;
using test::runProgram;
using test::xdotool;

constexpr QSize screen(1920, 1080);
constexpr quint32 everyDesktop = 0xFFFFFFFF;
// How long a case waits for what the program or the window manager is to do before it calls it
// missing: each wait ends as soon as the event is seen, so this only bounds a failure, and is
// generous because a loaded machine runs five window managers and their programs at once.
constexpr int waitBound = 15000;

// The displays this run has started, one per window manager, stopped when the run ends.
class Displays final : public ::testing::Environment
{
public:
    static WindowManagerDisplay &of(const QString &windowManager)
    {
        std::unique_ptr<WindowManagerDisplay> &display = running()[windowManager];
        if (!display)
            display = std::make_unique<WindowManagerDisplay>(windowManager);
        return *display;
    }
    void TearDown() override { running().clear(); }

private:
    static std::map<QString, std::unique_ptr<WindowManagerDisplay>> &running()
    {
        static std::map<QString, std::unique_ptr<WindowManagerDisplay>> displays;
        return displays;
    }
};
[[maybe_unused]] ::testing::Environment *const displays = ::testing::AddGlobalTestEnvironment(new Displays);

QString property(const QString &window, const char *name)
{
    return runProgram("xprop", {"-id", window, QString::fromLatin1(name)}).trimmed();
}

std::optional<quint32> cardinal(const QString &text)
{
    bool ok = false;
    const quint32 value = text.section(QLatin1String("= "), 1).toUInt(&ok);
    return ok ? std::optional<quint32>(value) : std::nullopt;
}

std::optional<quint32> currentDesktop()
{
    return cardinal(runProgram("xprop", {"-root", "_NET_CURRENT_DESKTOP"}).trimmed());
}

// What the user sees: the window is drawn (mapped, with its parents) and the window manager
// keeps it on the workspace shown now. Window managers that keep the windows of other
// workspaces mapped say where a window is in its _NET_WM_DESKTOP alone.
bool shownOnCurrentWorkspace(const QString &window)
{
    if (!runProgram("xwininfo", {"-id", window}).contains(QLatin1String("Map State: IsViewable")))
        return false;
    if (property(window, "_NET_WM_STATE").contains(QLatin1String("_NET_WM_STATE_HIDDEN")))
        return false;
    const auto desktop = cardinal(property(window, "_NET_WM_DESKTOP"));
    return desktop && (*desktop == everyDesktop || desktop == currentDesktop());
}

bool switchToWorkspace(quint32 desktop)
{
    xdotool({"set_desktop", QString::number(desktop)});
    return QTest::qWaitFor([&] { return currentDesktop() == desktop; }, 10000);
}

QString activeWindow()
{
    return xdotool({"getactivewindow"}).trimmed();
}

// Whether the pointer at `point` is over `window`: nothing covers it there, and what is
// dropped or clicked there reaches it.
bool reachableAt(const QString &window, QPoint point)
{
    xdotool({"mousemove", QString::number(point.x()), QString::number(point.y())});
    const QString under = xdotool({"getmouselocation", "--shell"}).section(QLatin1String("WINDOW="), 1).trimmed();
    if (under.isEmpty())
        return false;
    if (under == window)
        return true;
    // Or the frame the window manager put the window in.
    const QString frame = runProgram("xwininfo", {"-tree", "-id", under});
    return frame.contains(QStringLiteral("0x%1 ").arg(window.toULongLong(), 0, 16));
}

// Where a window is on screen, as the X server has it (xdotool's position counts the window's
// offset in its frame twice).
QRect placedGeometry(const QString &window)
{
    QRect placed;
    for (const QString &line : runProgram("xwininfo", {"-id", window}).split(QLatin1Char('\n'))) {
        const QString value = line.section(QLatin1Char(':'), 1).trimmed();
        if (line.contains(QLatin1String("Absolute upper-left X:")))
            placed.moveLeft(value.toInt());
        else if (line.contains(QLatin1String("Absolute upper-left Y:")))
            placed.moveTop(value.toInt());
        else if (line.contains(QLatin1String("Width:")))
            placed.setWidth(value.toInt());
        else if (line.contains(QLatin1String("Height:")))
            placed.setHeight(value.toInt());
    }
    return placed;
}

// A window's frame on screen: where it is with the borders the window manager drew around it.
QRect frameOf(const QString &window)
{
    QRect frame = placedGeometry(window);
    const QStringList extents = property(window, "_NET_FRAME_EXTENTS").section(QLatin1String("= "), 1).split(", ");
    if (extents.size() == 4)
        frame.adjust(-extents[0].toInt(), -extents[2].toInt(), extents[1].toInt(), extents[3].toInt());
    return frame;
}

class WindowManagerMatrixTest : public ::testing::TestWithParam<QString>
{
protected:
    void SetUp() override
    {
        if (!WindowManagerDisplay::installed(GetParam()))
            GTEST_SKIP() << qPrintable(GetParam()) << " is not installed";
        m_display = &Displays::of(GetParam());
        ASSERT_TRUE(m_display->ready()) << qPrintable(m_display->failure());
        m_previousDisplay = qgetenv("DISPLAY");
        m_previousBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        // The helper programs the test runs, and the test's tray host, go to this display and bus.
        qputenv("DISPLAY", m_display->display().toUtf8());
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_display->busAddress().toUtf8());
        m_pondry.environment().insert("DISPLAY", m_display->display());
        m_pondry.useBus(m_display->busAddress());
        QDir().mkpath(m_pondry.path("files"));
        // A tray is there, as on a desktop: the shelves stay out of the taskbar.
        m_tray.emplace();
        ASSERT_TRUE(m_tray->started());
        ASSERT_TRUE(switchToWorkspace(0));
    }

    void TearDown() override
    {
        if (m_behind.state() != QProcess::NotRunning) {
            m_behind.kill();
            m_behind.waitForFinished(5000);
        }
        if (!m_display)
            return;
        qputenv("DISPLAY", m_previousDisplay);
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_previousBus);
    }

    bool bindsAltF4() const { return GetParam() != QLatin1String("kwin_x11"); }

    QString file(const QString &name) const { return m_pondry.write("files/" + name, "content"); }

    // Another application's window over most of the screen, which has the keyboard: the one the
    // user was working in.
    QString activeWindowBehind()
    {
        m_behind.start("xmessage", {"-geometry", "1800x1000+40+40", "working here"});
        QString window;
        const bool shown = QTest::qWaitFor(
            [&] {
                window = xdotool({"search", "--onlyvisible", "--class", "Xmessage"}).section(QLatin1Char('\n'), 0, 0);
                return !window.isEmpty();
            },
            10000);
        EXPECT_TRUE(shown) << "no window of another application";
        xdotool({"windowactivate", window});
        EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == window; }, waitBound)) << "it has not the keyboard";
        return window;
    }

    // A new shelf opened with the pointer at `at`, holding `files` if any, while others may be
    // open: its window, once shown.
    QString newShelfAt(QPoint at, const QStringList &files = {})
    {
        xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
        const QStringList before = m_pondry.shelfWindows();
        const RunningPondry::Outcome made =
            m_pondry.pondry(files.isEmpty() ? QStringList{"--new-shelf"}
                                            : QStringList{"--put-files-on-shelf", "--new-shelf"} + files);
        EXPECT_EQ(made.exitCode, 0) << made.err.data();
        return newShelfWindow(before);
    }

    // The shelf window that shows beside `before`, the ones shown before; empty (with a failure
    // recorded) when none does.
    QString newShelfWindow(const QStringList &before)
    {
        const QString shelf = m_pondry.newShelfWindow(before, waitBound);
        EXPECT_FALSE(shelf.isEmpty()) << "no new shelf showed beside " << before.size() << " (" << openShelves()
                                      << " open)";
        return shelf;
    }

    qsizetype openShelves() const { return m_pondry.library().value("open").toArray().size(); }

    // Every shelf closes, into the recent ones.
    void closeAllShelves()
    {
        EXPECT_EQ(m_pondry.pondry({"pondry://shelf/close-all"}).exitCode, 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_pondry.shelfWindows().isEmpty() && openShelves() == 0; }, waitBound));
    }

    QString newShelf()
    {
        const RunningPondry::Outcome made = m_pondry.pondry({"--new-shelf"});
        EXPECT_EQ(made.exitCode, 0) << made.err.data();
        QStringList windows;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (windows = m_pondry.shelfWindows()).size() == 1; }, 10000))
            << "no shelf showed";
        return windows.value(0);
    }

    // A picture of the screen for whoever looks at the run, kept when PONDRY_E2E_FRAMES names a
    // folder.
    void keepScreen(const QString &name) const
    {
        const QString folder = qEnvironmentVariable("PONDRY_E2E_FRAMES");
        if (!folder.isEmpty())
            runProgram("import", {"-window", "root", folder + u'/' + GetParam() + u'-' + name + QStringLiteral(".png")});
    }

    // The items of the open shelves, all together.
    qsizetype openItems() const
    {
        qsizetype count = 0;
        for (const QJsonValue &shelf : m_pondry.library().value("open").toArray())
            count += shelf.toObject().value("items").toArray().size();
        return count;
    }

    WindowManagerDisplay *m_display = nullptr;
    QByteArray m_previousDisplay;
    QByteArray m_previousBus;
    std::optional<TrayHost> m_tray;
    QProcess m_behind;
    // A returning user who has seen this version's notes: no window of the program's own is on
    // screen but the shelves.
    static QByteArray settings(const char *more = "")
    {
        return QByteArray(R"({"askedLaunchAtLogin": true, "hasSeenQuickStart": true, "lastSeenVersion": ")"
                          PONDRY_VERSION_FOR_TESTS "\"") + more + "}";
    }
    RunningPondry m_pondry{settings()};
};

TEST_P(WindowManagerMatrixTest, ANewShelfShowsInFrontOnEveryWorkspaceWithoutTakingTheKeyboardOrAskingForAttention)
{
    ASSERT_TRUE(m_pondry.start());
    ASSERT_TRUE(switchToWorkspace(1));
    const QString behind = activeWindowBehind();
    xdotool({"mousemove", "900", "500"});
    const QString w = newShelf();
    ASSERT_FALSE(w.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownOnCurrentWorkspace(w); }, waitBound))
        << qPrintable(property(w, "_NET_WM_DESKTOP"));
    // Out of the taskbar (a tray is there) and out of the pagers, in the same change.
    EXPECT_TRUE(QTest::qWaitFor([&] { return property(w, "_NET_WM_STATE").contains("_NET_WM_STATE_SKIP_TASKBAR"); },
                                waitBound))
        << qPrintable(property(w, "_NET_WM_STATE"));
    EXPECT_TRUE(property(w, "_NET_WM_STATE").contains("_NET_WM_STATE_SKIP_PAGER"))
        << qPrintable(property(w, "_NET_WM_STATE"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !property(w, "_NET_WM_STATE").contains("_NET_WM_STATE_DEMANDS_ATTENTION"); }, 3000))
        << qPrintable(property(w, "_NET_WM_STATE"));
    EXPECT_EQ(activeWindow(), behind) << "the shelf took the keyboard";
    keepScreen("new-shelf");

    ASSERT_TRUE(switchToWorkspace(2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownOnCurrentWorkspace(w); }, waitBound))
        << "not on the next workspace: " << qPrintable(property(w, "_NET_WM_DESKTOP"));
    ASSERT_TRUE(m_pondry.quit());
}

TEST_P(WindowManagerMatrixTest, KeptInTheCurrentSpaceANewShelfShowsThereOnly)
{
    m_pondry.writeSettings(settings(R"(, "keepInCurrentSpace": true)"));
    ASSERT_TRUE(m_pondry.start());
    ASSERT_TRUE(switchToWorkspace(1));
    xdotool({"mousemove", "900", "500"});
    const QString w = newShelf();
    ASSERT_FALSE(w.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownOnCurrentWorkspace(w); }, waitBound))
        << qPrintable(property(w, "_NET_WM_DESKTOP"));
    ASSERT_TRUE(switchToWorkspace(2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shownOnCurrentWorkspace(w); }, waitBound)) << "it followed";
    ASSERT_TRUE(switchToWorkspace(1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownOnCurrentWorkspace(w); }, waitBound)) << "it is not where it opened";
    ASSERT_TRUE(m_pondry.quit());
}

TEST_P(WindowManagerMatrixTest, ADockedShelfLeavesItsSliverFlushWithEitherEdgeAndComesOutWhole)
{
    ASSERT_TRUE(m_pondry.start());
    struct Edge
    {
        const char *name;
        int openAt;            // the pointer's x when the shelf opens, nearer this edge
        int band;              // where on the floating shelf the double click docks it
        int sliverX;           // where the card's sliver begins
        int outX;              // the expanded shelf's x
        int pushAt;            // the pointer against the edge
    };
    const QList<Edge> edges = {
        {"right", screen.width() - 400, 247, screen.width() - 14, screen.width() - 250 - 4, screen.width() - 1},
        {"left", 400, 3, 0, 4, 0},
    };
    for (const Edge &edge : edges) {
        SCOPED_TRACE(edge.name);
        xdotool({"mousemove", QString::number(edge.openAt), "500"});
        const QString w = newShelf();
        ASSERT_FALSE(w.isEmpty());
        const QRect floating = geometryOf(w);
        ASSERT_EQ(floating.size(), QSize(250, 290));
        xdotool({"mousemove", QString::number(floating.left() + edge.band), QString::number(floating.center().y())});
        xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
        xdotool({"mousemove", "960", "1000"});
        // The window is the sliver, flush with the edge: 14 wide, or as wide as a window manager
        // that keeps more of every window on screen lets it be, the card's sliver at its edge.
        const auto retracted = [&] {
            const QRect g = geometryOf(w);
            const bool flush = edge.sliverX == 0 ? g.x() == 0 : g.x() + g.width() == screen.width();
            return flush && g.width() >= 14 && g.width() <= 40 && g.y() == floating.y()
                   && g.height() == floating.height();
        };
        EXPECT_TRUE(QTest::qWaitFor(retracted, waitBound))
            << "the sliver is at " << geometryOf(w).x() << ", " << geometryOf(w).width() << " wide";
        keepScreen(QStringLiteral("docked-%1").arg(QLatin1String(edge.name)));

        // Pushed against the edge as a hand would, through the last points before it.
        for (const int step : {40, 20, 10, 0}) {
            const int x = edge.pushAt == 0 ? step : edge.pushAt - step;
            xdotool({"mousemove", QString::number(x), QString::number(floating.center().y())});
        }
        const QRect out(edge.outX, floating.y(), 250, 290);
        EXPECT_TRUE(QTest::qWaitFor([&] { return geometryOf(w) == out; }, waitBound))
            << "out at " << geometryOf(w).x() << ", " << geometryOf(w).width() << " wide";
        xdotool({"mousemove", "960", "1000"});
        EXPECT_TRUE(QTest::qWaitFor(retracted, waitBound)) << "it did not go back in";
        const RunningPondry::Outcome closed = m_pondry.pondry({"pondry://shelf/close-all"});
        if (closed.exitCode != 0 || !QTest::qWaitFor([&] { return m_pondry.shelfWindows().isEmpty(); }, waitBound)) {
            xdotool({"windowactivate", w});
            xdotool({"key", "ctrl+w"});
            ASSERT_TRUE(QTest::qWaitFor([&] { return m_pondry.shelfWindows().isEmpty(); }, waitBound));
        }
    }
    ASSERT_TRUE(m_pondry.quit());
}

TEST_P(WindowManagerMatrixTest, TheWindowKeysCloseAShelfIntoTheRecentOnes)
{
    ASSERT_TRUE(m_pondry.start());
    ASSERT_FALSE(m_pondry.newShelfWithKeyboard({file("A.txt")}).isEmpty());
    xdotool({"key", "ctrl+w"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_pondry.shelfWindows().isEmpty(); }, waitBound)) << "Ctrl+W";
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_pondry.library().value("open").toArray().isEmpty(); }, waitBound));
    int closed = 1;
    // The window manager's own close, where it binds Alt+F4 itself (KWin leaves its shortcuts to
    // a service of the Plasma session).
    if (bindsAltF4()) {
        ASSERT_FALSE(m_pondry.newShelfWithKeyboard({file("B.txt")}).isEmpty());
        xdotool({"key", "alt+F4"});
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_pondry.shelfWindows().isEmpty(); }, waitBound)) << "Alt+F4";
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_pondry.library().value("open").toArray().isEmpty(); }, waitBound));
        ++closed;
    }
    ASSERT_TRUE(m_pondry.quit());
    EXPECT_EQ(m_pondry.library().value("recent").toArray().size(), closed);
}

TEST_P(WindowManagerMatrixTest, KeysReachTheShelfAtOnceAfterThePreviewCloses)
{
    ASSERT_TRUE(m_pondry.start());
    activeWindowBehind();
    const QString w = m_pondry.newShelfWithKeyboard({file("A.txt"), file("B.txt")});
    ASSERT_FALSE(w.isEmpty());
    // Every key below waits for the window it is meant for to have the keyboard, never for time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == w; }, waitBound)) << "the shelf lost the keyboard";

    const auto preview = [] { return xdotool({"search", "--onlyvisible", "--name", "^Quick Look$"}).trimmed(); };
    xdotool({"key", "space"});
    QString shown;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(shown = preview()).isEmpty(); }, waitBound)) << "no preview";
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == shown; }, waitBound)) << "the preview has not the keyboard";
    xdotool({"key", "space"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview().isEmpty(); }, waitBound)) << "the preview stayed";
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeWindow() == w; }, waitBound))
        << "the keyboard went to " << qPrintable(activeWindow()) << ", not the shelf";

    // The shelf's own keys: all of it selected and removed.
    xdotool({"key", "ctrl+a"});
    xdotool({"key", "Delete"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return openItems() == 0; }, waitBound)) << "the keys did not reach the shelf";
    ASSERT_TRUE(m_pondry.quit());
}

// ---- several shelves and other programs' windows ----

TEST_P(WindowManagerMatrixTest, ShelvesOpenedWhileOthersAreOpenAllShowWhereThePointerReachesThem)
{
    ASSERT_TRUE(m_pondry.start());
    // Another program has the keyboard, as when files are put on shelves from a terminal.
    activeWindowBehind();
    for (const int count : {2, 5}) {
        SCOPED_TRACE(QStringLiteral("%1 shelves").arg(count).toStdString());
        QStringList shelves;
        for (int i = 0; i < count; ++i) {
            // Side by side, none over another.
            const QPoint at(220 + i * 370, 420);
            const QString w = newShelfAt(at, {file(QStringLiteral("S%1.txt").arg(i))});
            ASSERT_FALSE(w.isEmpty()) << "shelf " << i + 1;
            shelves.append(w);
        }
        for (int i = 0; i < count; ++i) {
            const QString &w = shelves[i];
            EXPECT_TRUE(QTest::qWaitFor([&] { return shownOnCurrentWorkspace(w); }, waitBound))
                << "shelf " << i + 1 << " is not shown: " << qPrintable(property(w, "_NET_WM_STATE"));
            const QPoint centre = geometryOf(w).center();
            EXPECT_TRUE(QTest::qWaitFor([&] { return reachableAt(w, centre); }, waitBound))
                << "shelf " << i + 1 << " is covered at its centre";
        }
        keepScreen(QStringLiteral("%1-shelves").arg(count));
        closeAllShelves();
    }

    // One shelf open, the last closed one opened again from the recent shelves beside it.
    const QString open = newShelfAt({300, 420});
    ASSERT_FALSE(open.isEmpty());
    const QStringList before = m_pondry.shelfWindows();
    ASSERT_EQ(m_pondry.pondry({"pondry://shelf/open-last"}).exitCode, 0);
    const QString reopened = newShelfWindow(before);
    ASSERT_FALSE(reopened.isEmpty());
    for (const QString &w : {open, reopened}) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownOnCurrentWorkspace(w); }, waitBound))
            << qPrintable(w == open ? QStringLiteral("the open shelf") : QStringLiteral("the reopened shelf"))
            << " is not shown: " << qPrintable(property(w, "_NET_WM_STATE"));
    }
    ASSERT_TRUE(m_pondry.quit());
}

TEST_P(WindowManagerMatrixTest, AShelfStaysAboveAnotherProgramsWindowOpenedAfterSettings)
{
    // As on the desktop of each window manager: xfwm4 with Xfce's panel.
    const bool withPanel = GetParam() == QLatin1String("xfwm4");
    if (withPanel) {
        ASSERT_TRUE(m_display->startPanel()) << qPrintable(m_display->failure());
    }
    const auto panelStops = qScopeGuard([&] {
        if (withPanel)
            m_display->stopPanel();
    });
    ASSERT_TRUE(m_pondry.start());
    const QString w = newShelfAt({900, 500}, {file("A.txt")});
    ASSERT_FALSE(w.isEmpty());

    // Settings shown and closed again with its own key.
    ASSERT_EQ(m_pondry.pondry({"pondry://settings"}).exitCode, 0);
    QString settings;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QStringList shelves = m_pondry.shelfWindows();
            for (const QString &window : m_pondry.windows()) {
                if (!shelves.contains(window))
                    settings = window;
            }
            return !settings.isEmpty();
        },
        waitBound))
        << "no Settings window";
    xdotool({"windowactivate", settings});
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == settings; }, waitBound)) << "Settings has not the keyboard";
    xdotool({"key", "ctrl+w"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_pondry.windows().contains(settings); }, waitBound)) << "Settings stayed";

    // Another program's window, over the whole screen, opened later and given the keyboard.
    activeWindowBehind();
    const QPoint centre = geometryOf(w).center();
    EXPECT_TRUE(QTest::qWaitFor([&] { return reachableAt(w, centre); }, waitBound))
        << "the shelf went under the other program's window: "
        << qPrintable(runProgram("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"}));
    keepScreen("above-after-settings");
    ASSERT_TRUE(m_pondry.quit());
}

// ---- the attention flag and the preview ----

// Window managers that flag a new window they do not give the keyboard, whatever the window
// says of itself: KWin every window mapped with a user time of 0 that is not of a special type
// (a dock, a toolbar, a notification), mutter and marco every utility window that opens over the
// window with the keyboard. A shelf is neither to take the keyboard nor to be of such a type: there the
// flag is taken off again at once.
bool flagsWindowsDeniedTheKeyboard(const QString &windowManager)
{
    return windowManager == QLatin1String("kwin_x11") || windowManager == QLatin1String("mutter")
           || windowManager == QLatin1String("marco");
}

TEST_P(WindowManagerMatrixTest, NewShelvesNeverAskForAttention)
{
    // Every state the window manager gives the shelves, from before their map on.
    WindowStateRecord record(m_display->display());
    ASSERT_TRUE(record.recording()) << qPrintable(record.failure());
    ASSERT_TRUE(m_pondry.start());
    activeWindowBehind();
    const auto history = [&](const QString &w) {
        QStringList written;
        for (const WindowStateRecord::Change &change : record.changesOf(w))
            written.append(QString::fromLatin1(change.states.join(' ')));
        return written.join(QLatin1String(" | ")).toStdString();
    };
    // A first shelf over the other program's window, and one opened while it is open.
    for (const QPoint at : {QPoint(700, 500), QPoint(1200, 500)}) {
        const QString w = newShelfAt(at, {file(QStringLiteral("%1.txt").arg(at.x()))});
        ASSERT_FALSE(w.isEmpty());
        // Taken on by the window manager, and Pondry's own request after the map carried out.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return shownOnCurrentWorkspace(w) && record.everHad(w, "_NET_WM_STATE_SKIP_TASKBAR"); }, waitBound))
            << history(w);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !property(w, "_NET_WM_STATE").contains("_NET_WM_STATE_DEMANDS_ATTENTION"); }, waitBound))
            << history(w);
        if (!flagsWindowsDeniedTheKeyboard(GetParam())) {
            EXPECT_FALSE(record.everHad(w, "_NET_WM_STATE_DEMANDS_ATTENTION")) << history(w);
        }
    }
    ASSERT_TRUE(m_pondry.quit());
}

TEST_P(WindowManagerMatrixTest, ThePreviewOpensOnScreenAboveTheShelves)
{
    ASSERT_TRUE(m_pondry.start());
    // A shelf where the preview of a shelf low on the screen opens, beside it.
    const QString other = newShelfAt({1450, 760});
    ASSERT_FALSE(other.isEmpty());
    const QString w = newShelfAt({900, 1070}, {file("A.txt")});
    ASSERT_FALSE(w.isEmpty());
    // Clicked once the window manager has put it where the pointer finds it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reachableAt(w, geometryOf(w).center()); }, waitBound));
    xdotool({"click", "1"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == w; }, waitBound)) << "the shelf has not the keyboard";

    const auto preview = [] { return xdotool({"search", "--onlyvisible", "--name", "^Quick Look$"}).trimmed(); };
    xdotool({"key", "space"});
    QString shown;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(shown = preview()).isEmpty(); }, waitBound)) << "no preview";
    const QRect screenRect(QPoint(0, 0), screen);
    EXPECT_TRUE(QTest::qWaitFor([&] { return screenRect.contains(frameOf(shown)); }, waitBound))
        << "the preview's frame is at " << frameOf(shown).x() << "," << frameOf(shown).y() << ", "
        << frameOf(shown).width() << "x" << frameOf(shown).height();
    const QRect overlap = frameOf(shown) & geometryOf(other);
    ASSERT_FALSE(overlap.isEmpty()) << "the preview does not open where the other shelf is";
    EXPECT_TRUE(QTest::qWaitFor([&] { return reachableAt(shown, overlap.center()); }, waitBound))
        << "the preview is under the shelf";
    keepScreen("preview-above-shelves");
    ASSERT_TRUE(m_pondry.quit());
}

// Another program's window to drag from or drop onto, shown and found; ended when it goes.
class HelperWindow
{
public:
    HelperWindow(const QStringList &arguments, const char *title)
        : m_title(QStringLiteral("^%1$").arg(QLatin1String(title)))
    {
        m_process.start(QStringLiteral(PONDRY_DRAG_HELPER), arguments);
        // Shown, and taken on by the window manager, which may place and frame it until then.
        if (!QTest::qWaitFor(
                [&] {
                    m_window = find();
                    return !m_window.isEmpty() && property(m_window, "WM_STATE").contains("Normal");
                },
                waitBound))
            m_window.clear();
    }
    ~HelperWindow() { end(); }

    QString window() const { return m_window; }
    QPoint centre() const { return geometryOf(m_window).center(); }
    // Waits until it has printed `what` `times` times.
    bool saidTimes(const char *what, int times)
    {
        return QTest::qWaitFor(
            [&] {
                m_said += m_process.readAllStandardOutput();
                return m_said.count(what) >= times;
            },
            waitBound);
    }
    // Waits for a line of what it prints that starts with `what`.
    QByteArray said(const char *what)
    {
        if (!QTest::qWaitFor(
                [&] {
                    m_said += m_process.readAllStandardOutput();
                    return m_said.contains(what);
                },
                waitBound))
            return {};
        const QByteArray line = m_said.mid(m_said.indexOf(what));
        return line.left(line.indexOf('\n'));
    }
    // Ends the program, as a user closes it, and waits until its window is gone.
    bool end()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(waitBound);
        }
        return QTest::qWaitFor([&] { return find().isEmpty(); }, waitBound);
    }

private:
    QString find() const
    {
        return xdotool({"search", "--onlyvisible", "--name", m_title}).section(QLatin1Char('\n'), 0, 0);
    }

    QProcess m_process;
    QString m_title;
    QString m_window;
    QByteArray m_said;
};

// A drag with the left button, in small steps, as a hand makes it, let go once `arrived` (when
// given) says that the drag's source has heard its target take the drop; the pointer stays where
// it let go.
void dragWithTheMouse(QPoint from, QPoint to, const std::function<bool()> &arrived = {})
{
    QStringList drag{"mousemove", QString::number(from.x()), QString::number(from.y()), "sleep", "0.2",
                     "mousedown", "1", "sleep", "0.1"};
    for (int step = 1; step <= 10; ++step) {
        const QPoint at = from + (to - from) * step / 10;
        drag << "mousemove" << QString::number(at.x()) << QString::number(at.y()) << "sleep" << "0.05";
    }
    // A last small move, so that a position follows the first one over the target.
    drag << "mousemove_relative" << "--" << "2" << "2";
    xdotool(drag);
    if (arrived) {
        EXPECT_TRUE(arrived()) << "the drag's source did not hear its target";
    }
    xdotool({"sleep", "0.3", "mouseup", "1"});
}

// The program a drag came from had the keyboard (the press that started the drag gave it) and is
// closed while the pointer rests on the shelf it dropped onto, with no other program's window
// left: the server returns the focus to the pointer's root, and tells the window under the
// pointer so. xfwm4 took that notice for the shelf's own focus, named the shelf the active window
// and put the real focus on a window of its own, so that no key, and no click on the shelf,
// reached it. The keys' effect is what counts here, not what the window manager names active.
TEST_P(WindowManagerMatrixTest, KeysReachTheShelfAfterDragsOutAndInAndThePreview)
{
    ASSERT_TRUE(m_pondry.start());
    // The program the drag out goes to is there first: a window manager may still be giving a
    // window it has just mapped the keyboard when the drag begins.
    QDir().mkpath(m_pondry.path("received"));
    HelperWindow target({"--target", "copy", m_pondry.path("received")}, "drop-helper");
    ASSERT_FALSE(target.window().isEmpty()) << "no drop target";
    xdotool({"mousemove", "960", "760"});
    const QString w = m_pondry.newShelfWithKeyboard({file("A.txt"), file("B.txt")});
    ASSERT_FALSE(w.isEmpty());
    // The click opened the detail view: its first cell, where the drag out starts.
    const QPoint firstCell = geometryOf(w).topLeft() + QPoint(76, 115);
    const QPoint onShelf = geometryOf(w).topLeft() + QPoint(220, 400);

    // Out of the shelf into the other program, which copies.
    dragWithTheMouse(firstCell, target.centre(), [&] { return target.saidTimes("drag over", 2); });
    const QByteArray dropped = target.said("dropped");
    ASSERT_TRUE(dropped.startsWith("dropped: 1 ")) << "the drag out was not dropped: " << dropped.constData();

    // Into the shelf from another program, which the press gave the keyboard.
    HelperWindow source({file("C.txt")}, "drag-helper");
    ASSERT_FALSE(source.window().isEmpty()) << "no drag source";
    dragWithTheMouse(source.centre(), onShelf);
    ASSERT_TRUE(source.said("drag ended").startsWith("drag ended: 1")) << "the drag in was not dropped";
    ASSERT_TRUE(QTest::qWaitFor([&] { return openItems() == 3; }, waitBound)) << openItems();
    // Both programs closed, the one with the keyboard last, the pointer still on the shelf.
    ASSERT_TRUE(target.end());
    ASSERT_TRUE(source.end());

    // The shelf clicked, the preview opened and closed with its keys, then the shelf's own keys.
    const auto focused = [] { return xdotool({"getwindowfocus", "-f"}).trimmed(); };
    const auto preview = [] { return xdotool({"search", "--onlyvisible", "--name", "^Quick Look$"}).trimmed(); };
    xdotool({"click", "1"});
    // Each key waits for the X input focus to be where it is meant to go, never for time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return focused() == w; }, waitBound))
        << "the keyboard is on " << qPrintable(focused()) << ", the active window is " << qPrintable(activeWindow());
    xdotool({"key", "space"});
    QString shown;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(shown = preview()).isEmpty(); }, waitBound))
        << "Space did not reach the shelf";
    EXPECT_TRUE(QTest::qWaitFor([&] { return focused() == shown; }, waitBound));
    xdotool({"key", "space"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview().isEmpty(); }, waitBound)) << "the preview stayed";
    EXPECT_TRUE(QTest::qWaitFor([&] { return focused() == w; }, waitBound))
        << "the keyboard is on " << qPrintable(focused());
    xdotool({"key", "ctrl+a"});
    xdotool({"key", "Delete"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return openItems() == 0; }, waitBound)) << "Ctrl+A, Delete did not reach the shelf";
    xdotool({"key", "ctrl+w"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_pondry.shelfWindows().isEmpty(); }, waitBound))
        << "Ctrl+W did not reach the shelf";
    ASSERT_TRUE(m_pondry.quit());
}

INSTANTIATE_TEST_SUITE_P(, WindowManagerMatrixTest, ::testing::ValuesIn(WindowManagerDisplay::known()),
                         [](const ::testing::TestParamInfo<QString> &info) { return info.param.toStdString(); });

} // namespace
