// The shelf windows of the real pondry program under the test's X server (with openbox) and
// session bus, driven through its command line, its tray menu and xdotool.

#include "support/RunningPondry.h"
#include "support/TrayHost.h"
#include "support/XDoTool.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QTest>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

#include <xcb/xfixes.h>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace pondry;
using test::RunningPondry;
using test::TrayHost;
using test::geometryOf;
using test::runProgram;
using test::xdotool;
using Result = RunningPondry::Outcome;

// The size of the X screen, which the shelves' bottom-left coordinates flip against.
QSize screenSize()
{
    const QStringList parts = xdotool({"getdisplaygeometry"}).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return parts.size() == 2 ? QSize(parts[0].toInt(), parts[1].trimmed().toInt()) : QSize();
}

// Finds the id of the menu entry with the label in a dbusmenu layout (id, properties, children).
int findEntry(const QDBusArgument &argument, const QString &label)
{
    int id = -1;
    QVariantMap properties;
    QVariantList children;
    argument.beginStructure();
    argument >> id >> properties >> children;
    argument.endStructure();
    if (properties.value(QStringLiteral("label")).toString().remove(QLatin1Char('_')) == label)
        return id;
    for (const QVariant &child : children) {
        // Each child is a variant holding the same structure.
        QDBusArgument inner = child.value<QDBusArgument>();
        if (inner.currentType() == QDBusArgument::VariantType) {
            QDBusVariant wrapped;
            inner >> wrapped;
            inner = wrapped.variant().value<QDBusArgument>();
        }
        if (const int found = findEntry(inner, label); found >= 0)
            return found;
    }
    return -1;
}

// A display of two monitors side by side, each 1440×900, with openbox on it: one wide Xvfb
// screen cut in two by RandR monitors, which Qt takes as two screens. The server keeps the
// monitors only with -noreset (otherwise it resets, dropping them, as the last client leaves).
// The test's helper programs and the pondry it starts go to this display while it lives.
class TwoMonitorDisplay
{
public:
    TwoMonitorDisplay()
    {
        for (int n = 141; n < 200 && m_display.isEmpty(); ++n) {
            if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))
                && !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                m_display = QStringLiteral(":%1").arg(n);
        }
        m_server.start("Xvfb", {m_display, "-screen", "0", "2880x900x24", "-nolisten", "tcp", "-noreset"});
        m_ready = QTest::qWaitFor([&] { return QFile::exists("/tmp/.X11-unix/X" + m_display.mid(1)); }, 10000);
        if (!m_ready)
            return;
        m_previous = qgetenv("DISPLAY");
        qputenv("DISPLAY", m_display.toUtf8());
        runProgram("xrandr", {"--setmonitor", "left", "1440/381x900/238+0+0", "screen"});
        runProgram("xrandr", {"--setmonitor", "right", "1440/381x900/238+1440+0", "none"});
        m_windowManager.start("openbox", {});
        m_ready = QTest::qWaitFor(
            [] { return runProgram("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id"); }, 10000);
    }
    ~TwoMonitorDisplay()
    {
        if (!m_previous.isNull())
            qputenv("DISPLAY", m_previous);
        for (QProcess *process : {&m_windowManager, &m_server}) {
            process->terminate();
            process->waitForFinished(5000);
        }
    }
    TwoMonitorDisplay(const TwoMonitorDisplay &) = delete;
    TwoMonitorDisplay &operator=(const TwoMonitorDisplay &) = delete;

    bool ready() const { return m_ready; }
    QString display() const { return m_display; }
    QString monitors() const { return runProgram("xrandr", {"--listmonitors"}); }

private:
    QString m_display;
    QByteArray m_previous;
    QProcess m_server;
    QProcess m_windowManager;
    bool m_ready = false;
};

// The name of the cursor the X server shows now, as the cursor theme's loader named it ("" for a
// cursor without a name).
QString shownCursorName()
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    QString name;
    if (!xcb_connection_has_error(c)) {
        free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
        if (auto *reply = xcb_xfixes_get_cursor_image_and_name_reply(c, xcb_xfixes_get_cursor_image_and_name(c),
                                                                     nullptr)) {
            name = QString::fromLatin1(xcb_xfixes_get_cursor_image_and_name_name(reply),
                                       xcb_xfixes_get_cursor_image_and_name_name_length(reply));
            free(reply);
        }
    }
    xcb_disconnect(c);
    return name;
}

// Which way a cursor of the theme resizes: "horizontal", "vertical", "fdiag" (↖↘), "bdiag"
// (↗↙), or "" for any other cursor.
QString resizeKind(const QString &cursor)
{
    static const QList<std::pair<QString, QStringList>> kinds = {
        {"horizontal", {"size_hor", "ew-resize", "h_double_arrow", "sb_h_double_arrow", "col-resize", "left_side",
                        "right_side", "e-resize", "w-resize"}},
        {"vertical", {"size_ver", "ns-resize", "v_double_arrow", "sb_v_double_arrow", "row-resize", "top_side",
                      "bottom_side", "n-resize", "s-resize"}},
        {"fdiag", {"size_fdiag", "nwse-resize", "bd_double_arrow", "top_left_corner", "bottom_right_corner",
                   "nw-resize", "se-resize"}},
        {"bdiag", {"size_bdiag", "nesw-resize", "fd_double_arrow", "top_right_corner", "bottom_left_corner",
                   "ne-resize", "sw-resize"}},
    };
    for (const auto &[kind, names] : kinds) {
        if (names.contains(cursor))
            return kind;
    }
    return {};
}

class ShelfWindowsEndToEndTest : public ::testing::Test
{
protected:
    ShelfWindowsEndToEndTest() { QDir().mkpath(m_pondry.path("files")); }

    QDBusConnection bus() const { return m_pondry.bus(); }

    QString file(const QString &name) const { return m_pondry.write("files/" + name, "content"); }
    QJsonObject library() const { return m_pondry.library(); }

    RunningPondry::Outcome pondry(const QStringList &arguments) { return m_pondry.pondry(arguments); }

    QStringList shelfWindows() const { return m_pondry.shelfWindows(); }

    // A picture of the screen for whoever looks at the run, kept when PONDRY_E2E_FRAMES names a
    // folder.
    static void keepScreen(const QString &name)
    {
        const QString folder = qEnvironmentVariable("PONDRY_E2E_FRAMES");
        if (!folder.isEmpty())
            runProgram(QStringLiteral("import"), {"-window", "root", folder + u'/' + name + QStringLiteral(".png")});
    }
    QStringList waitForShelfWindows(int count) const
    {
        QStringList windows;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (windows = shelfWindows()).size() == count; }, 10000))
            << "windows: " << windows.size();
        return windows;
    }

    // Small pictures in the test's files folder: twelve make a pile, thirty a detail view that
    // scrolls.
    QStringList pictures(int count = 12)
    {
        QStringList images;
        for (int i = 0; i < count; ++i) {
            QImage image(96, 64, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i * 30 % 360, 160, 220));
            const QString path = m_pondry.path(QStringLiteral("files/photo-%1.png").arg(i, 2, 10, QLatin1Char('0')));
            if (image.save(path))
                images.append(path);
        }
        return images;
    }

    // A shelf of thirty pictures at (700, 400), enough for its detail view's item grid to scroll
    // with the scroll bar along the right edge; its window, empty when none showed.
    QString shelfOfThirtyPictures()
    {
        const QStringList images = pictures(30);
        EXPECT_EQ(images.size(), 30);
        xdotool({"mousemove", "700", "400"});
        EXPECT_EQ(pondry(QStringList{"--put-files-on-shelf"} + images).exitCode, 0);
        const QStringList windows = waitForShelfWindows(1);
        return windows.size() == 1 ? windows.first() : QString();
    }

    // Opens a shelf near the screen's right edge and docks it there with a double click on its
    // edge band, leaving the pointer far away; the shelf's window, empty when none showed, and
    // its frame before it docked.
    QString newShelfDockedRight(const QSize &screen, QRect *floatingFrame = nullptr)
    {
        xdotool({"mousemove", QString::number(screen.width() - 400), "500"});
        EXPECT_EQ(pondry({"--new-shelf"}).exitCode, 0);
        const QStringList windows = waitForShelfWindows(1);
        if (windows.size() != 1)
            return {};
        const QRect floating = geometryOf(windows.first());
        if (floatingFrame)
            *floatingFrame = floating;
        xdotool({"mousemove", QString::number(floating.left() + 3), QString::number(floating.center().y())});
        xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
        xdotool({"mousemove", "200", "500"});
        return windows.first();
    }

    // Drags the panel by its background, as a person would, and lets go: beside the middle,
    // where no view lies (the pile in the middle is dragged out as items). A window that has
    // only just been mapped may not take the first press yet: the drag is tried again then.
    void dragWindow(const QString &window, const QPoint &by)
    {
        const QRect g = geometryOf(window);
        const auto moved = [&] { return geometryOf(window).topLeft() == g.topLeft() + by; };
        for (int attempt = 0; attempt < 3 && !moved(); ++attempt) {
            const QRect now = geometryOf(window);
            const QPoint from(now.left() + 14, now.center().y());
            xdotool({"mousemove", QString::number(from.x()), QString::number(from.y())});
            xdotool({"mousedown", "1"});
            for (int step = 1; step <= 5; ++step) {
                const QPoint at = from + by * step / 5;
                xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
            }
            xdotool({"mouseup", "1"});
            if (QTest::qWaitFor(moved, 3000))
                break;
            // Not a double click with the next try.
            QTest::qWait(600);
        }
        EXPECT_TRUE(moved()) << "at " << geometryOf(window).x() << "," << geometryOf(window).y();
    }

    // Clicks an entry of the tray menu through its dbusmenu, as the desktop's tray host would.
    bool clickTrayEntry(const TrayHost &tray, const QString &label)
    {
        if (!QTest::qWaitFor([&] { return !tray.items().isEmpty(); }, 10000)) {
            ADD_FAILURE() << "no tray item";
            return false;
        }
        const QString service = tray.items().first().section(QLatin1Char('/'), 0, 0);
        QDBusMessage getMenu = QDBusMessage::createMethodCall(service, "/StatusNotifierItem",
                                                             "org.freedesktop.DBus.Properties", "Get");
        getMenu.setArguments({QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu")});
        const QDBusMessage menuReply = bus().call(getMenu);
        if (menuReply.type() != QDBusMessage::ReplyMessage) {
            ADD_FAILURE() << "no menu: " << qPrintable(menuReply.errorMessage()) << " " << qPrintable(service);
            return false;
        }
        const QString menuPath =
            menuReply.arguments().value(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
        const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");
        QDBusMessage aboutToShow = QDBusMessage::createMethodCall(service, menuPath, menuInterface, "AboutToShow");
        aboutToShow.setArguments({0});
        bus().call(aboutToShow);
        QDBusMessage layout = QDBusMessage::createMethodCall(service, menuPath, menuInterface, "GetLayout");
        layout.setArguments({0, -1, QStringList()});
        const QDBusMessage layoutReply = bus().call(layout);
        if (layoutReply.arguments().size() < 2) {
            ADD_FAILURE() << "no layout: " << qPrintable(layoutReply.errorMessage()) << " " << qPrintable(menuPath);
            return false;
        }
        const int id = findEntry(layoutReply.arguments().at(1).value<QDBusArgument>(), label);
        if (id < 0) {
            ADD_FAILURE() << "no entry " << qPrintable(label);
            return false;
        }
        QDBusMessage event = QDBusMessage::createMethodCall(service, menuPath, menuInterface, "Event");
        event.setArguments({id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
        return bus().call(event).type() == QDBusMessage::ReplyMessage;
    }

    RunningPondry m_pondry;
};

TEST_F(ShelfWindowsEndToEndTest, NewShelfShowsOneFramelessShelfWindow)
{
    ASSERT_TRUE(m_pondry.start());
    const Result made = pondry({"--new-shelf"});
    ASSERT_EQ(made.exitCode, 0) << made.err.data();
    const QStringList windows = waitForShelfWindows(1);
    ASSERT_EQ(windows.size(), 1);
    const QRect g = geometryOf(windows.first());
    EXPECT_EQ(g.size(), QSize(250, 290));
    EXPECT_EQ(runProgram("xprop", {"-id", windows.first(), "_NET_WM_DESKTOP"}).trimmed(),
              "_NET_WM_DESKTOP(CARDINAL) = 4294967295")
        << "shown on every desktop";
    EXPECT_TRUE(runProgram("xprop", {"-id", windows.first(), "_NET_WM_STATE"}).contains("_NET_WM_STATE_ABOVE"));
    ASSERT_TRUE(m_pondry.quit());
    EXPECT_EQ(library().value("open").toArray().size(), 1);
}

TEST_F(ShelfWindowsEndToEndTest, FilesPutOnAShelfComeBackFromIt)
{
    ASSERT_TRUE(m_pondry.start());
    const QString a = file("A.txt");
    const QString b = file("B.txt");
    const Result put = pondry({"--put-files-on-shelf", a, b});
    ASSERT_EQ(put.exitCode, 0) << put.err.data();
    waitForShelfWindows(1);
    const Result taken = pondry({"--take-files-from-shelf"});
    EXPECT_EQ(taken.exitCode, 0) << taken.err.data();
    EXPECT_EQ(QString::fromUtf8(taken.out), a + "\n" + b + "\n");
    ASSERT_TRUE(m_pondry.quit());
}

TEST_F(ShelfWindowsEndToEndTest, AMoveByTheUserIsSavedAsTheShelfsFrame)
{
    ASSERT_TRUE(m_pondry.start());
    xdotool({"mousemove", "700", "500"});
    ASSERT_EQ(pondry({"pondry://shelf/new"}).exitCode, 0);
    const QStringList windows = waitForShelfWindows(1);
    ASSERT_EQ(windows.size(), 1);
    dragWindow(windows.first(), QPoint(120, 60));
    const QRect g = geometryOf(windows.first());
    ASSERT_TRUE(m_pondry.quit());
    const QJsonArray open = library().value("open").toArray();
    ASSERT_EQ(open.size(), 1);
    const QJsonObject frame = open[0].toObject().value("frame").toObject();
    // Bottom-left coordinates: y is the distance of the panel's bottom edge from the screen's.
    EXPECT_EQ(frame.value("x").toDouble(), g.x());
    EXPECT_EQ(frame.value("y").toDouble(), screenSize().height() - g.y() - g.height());
    EXPECT_EQ(frame.value("width").toDouble(), 250);
    EXPECT_EQ(frame.value("height").toDouble(), 290);
}

TEST_F(ShelfWindowsEndToEndTest, ArrangingFromTheTrayLaysThreeShelvesOutInAGrid)
{
    TrayHost tray;
    ASSERT_TRUE(tray.started());
    ASSERT_TRUE(m_pondry.start());
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(clickTrayEntry(tray, "New Shelf"));
    const QStringList windows = waitForShelfWindows(3);
    ASSERT_EQ(windows.size(), 3);
    ASSERT_TRUE(clickTrayEntry(tray, "Arrange Shelves"));

    // The grid's example, on this screen: rows from the top right corner, 16 in, 12 apart.
    const QSize screen = screenSize();
    QList<int> expected;
    for (int k = 0; k < 3; ++k)
        expected.append(screen.width() - 16 - 250 - k * (250 + 12));
    QList<int> xs;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        xs.clear();
        for (const QString &w : windows) {
            const QRect g = geometryOf(w);
            if (g.y() != 16)
                return false;
            xs.append(g.x());
        }
        std::sort(xs.begin(), xs.end(), std::greater<int>());
        return xs == expected;
    }, 5000)) << "x: " << (xs.isEmpty() ? -1 : xs.first());
    ASSERT_TRUE(m_pondry.quit());
    // Arranging is the program's own move: no frame is saved for it.
    for (const QJsonValue &shelf : library().value("open").toArray())
        EXPECT_FALSE(shelf.toObject().contains("frame"));
}

// Slid off the edge, a window was pulled back by the window manager, which keeps a tenth of a
// window on screen: 25, 44 and 58 pixels of shelves 250, 440 and 584 wide stayed out.
TEST_F(ShelfWindowsEndToEndTest, ADockedShelfOfAnyWidthLeavesTheSliverAtTheEdgeAndComesOutWhole)
{
    const QSize screen = screenSize();
    for (const int width : {250, 440, 584}) {
        SCOPED_TRACE(width);
        ASSERT_TRUE(m_pondry.start());
        xdotool({"mousemove", QString::number(screen.width() - 400), "500"});
        ASSERT_EQ(pondry({"--new-shelf"}).exitCode, 0);
        const QStringList windows = waitForShelfWindows(1);
        ASSERT_EQ(windows.size(), 1);
        const QString w = windows.first();
        // Wider by its left edge band, as the user does.
        const QRect made = geometryOf(w);
        const QPoint band(made.left() + 3, made.center().y());
        xdotool({"mousemove", QString::number(band.x()), QString::number(band.y())});
        xdotool({"mousedown", "1"});
        for (int step = 1; step <= 5; ++step) {
            const int x = band.x() - (width - made.width()) * step / 5;
            xdotool({"mousemove", QString::number(x), QString::number(band.y())});
        }
        xdotool({"mouseup", "1"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return geometryOf(w).width() == width; }, 5000))
            << "width " << geometryOf(w).width();
        QTest::qWait(600); // not a double click with the press that widened it
        const QRect floating = geometryOf(w);

        // A double click on the edge band docks it to its nearer edge, the right one.
        xdotool({"mousemove", QString::number(floating.left() + 3), QString::number(floating.center().y())});
        xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
        xdotool({"mousemove", "200", "500"});
        const QRect sliver(screen.width() - 14, floating.y(), 14, floating.height());
        QRect retracted;
        int still = 0;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            const QRect now = geometryOf(w);
            still = now == retracted ? still + 1 : 0;
            retracted = now;
            return still >= 3 && now.right() >= screen.width() - 1 && now.x() > floating.x();
        }, 5000)) << "x " << geometryOf(w).x();
        EXPECT_EQ(retracted, sliver) << "x " << retracted.x() << " width " << retracted.width();
        keepScreen(QStringLiteral("retracted-%1").arg(width));

        // Under the pointer it comes out whole, 4 points from the edge, and goes in again.
        xdotool({"mousemove", QString::number(screen.width() - 5), QString::number(sliver.center().y())});
        const QRect out(screen.width() - width - 4, floating.y(), width, floating.height());
        EXPECT_TRUE(QTest::qWaitFor([&] { return geometryOf(w) == out; }, 5000))
            << "x " << geometryOf(w).x() << " width " << geometryOf(w).width();
        keepScreen(QStringLiteral("expanded-%1").arg(width));
        xdotool({"mousemove", "200", "500"});
        EXPECT_TRUE(QTest::qWaitFor([&] { return geometryOf(w) == sliver; }, 5000))
            << "x " << geometryOf(w).x() << " width " << geometryOf(w).width();
        ASSERT_TRUE(m_pondry.quit());

        const QJsonObject shelf = library().value("open").toArray().at(0).toObject();
        EXPECT_EQ(shelf.value("dockEdge").toString(), "right");
        // The frame kept is the floating one, never the edge's (none when it was never resized).
        const QJsonObject frame = shelf.value("frame").toObject();
        if (width != made.width() || !frame.isEmpty()) {
            EXPECT_EQ(frame.value("x").toDouble(), floating.x());
            EXPECT_EQ(frame.value("width").toDouble(), width);
        }
    }
}

TEST_F(ShelfWindowsEndToEndTest, AfterARelaunchEveryShelfIsRecentAndTheNewestComesBackAtItsFrame)
{
    ASSERT_TRUE(m_pondry.start());
    xdotool({"mousemove", "800", "500"});
    ASSERT_EQ(pondry({"--put-files-on-shelf", "--new-shelf", file("first.txt")}).exitCode, 0);
    const QStringList windows = waitForShelfWindows(1);
    ASSERT_EQ(windows.size(), 1);
    dragWindow(windows.first(), QPoint(-150, 40));
    const QRect moved = geometryOf(windows.first());
    ASSERT_EQ(pondry({"--put-files-on-shelf", "--new-shelf", file("second.txt")}).exitCode, 0);
    waitForShelfWindows(2);
    ASSERT_TRUE(m_pondry.quit());

    const QJsonObject saved = library().value("open").toArray().at(0).toObject().value("frame").toObject();
    EXPECT_EQ(saved.value("x").toDouble(), moved.x());

    ASSERT_TRUE(m_pondry.start());
    // Whatever the last run left open is recent now.
    EXPECT_TRUE(QTest::qWaitFor([&] { return library().value("recent").toArray().size() == 2; }, 5000));
    EXPECT_TRUE(library().value("open").toArray().isEmpty());
    ASSERT_EQ(pondry({"--bring-back-last-shelf"}).exitCode, 0);
    const QStringList back = waitForShelfWindows(1);
    ASSERT_EQ(back.size(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return geometryOf(back.first()) == moved; }, 5000))
        << geometryOf(back.first()).x() << "," << geometryOf(back.first()).y() << " wanted " << moved.x() << ","
        << moved.y();
    ASSERT_TRUE(m_pondry.quit());
    EXPECT_EQ(library().value("recent").toArray().size(), 1);
}

// Gives the shelf the keyboard with a click on its background, as a person would.
void giveKeyboardTo(const QString &window)
{
    const QRect g = geometryOf(window);
    xdotool({"mousemove", QString::number(g.left() + 14), QString::number(g.center().y())});
    xdotool({"click", "1"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return xdotool({"getactivewindow"}).trimmed() == window; }, 5000))
        << "the shelf did not take the keyboard";
}

QString windowState(const QString &window)
{
    return runProgram("xprop", {"-id", window, "_NET_WM_STATE", "WM_STATE"});
}

TEST_F(ShelfWindowsEndToEndTest, AShelfWindowClosesOrHidesOnlyAsTheShelfClosing)
{
    ASSERT_TRUE(m_pondry.start());
    xdotool({"mousemove", "700", "400"});
    ASSERT_EQ(pondry({"--put-files-on-shelf", file("A.txt")}).exitCode, 0);
    QStringList windows = waitForShelfWindows(1);
    ASSERT_EQ(windows.size(), 1);
    const QString w = windows.first();

    // Ctrl+M does not minimise a shelf, which has no taskbar entry to come back from.
    giveKeyboardTo(w);
    xdotool({"key", "ctrl+m"});
    QTest::qWait(800);
    EXPECT_EQ(shelfWindows(), QStringList{w}) << "Ctrl+M hid the shelf";
    EXPECT_FALSE(windowState(w).contains("_NET_WM_STATE_HIDDEN")) << qPrintable(windowState(w));

    // Minimised from outside, it comes back, still on every desktop and above other windows.
    xdotool({"windowminimize", w});
    QTest::qWait(300);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shelfWindows() == QStringList{w}; }, 5000))
        << "the minimised shelf stayed hidden";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !windowState(w).contains("_NET_WM_STATE_HIDDEN"); }, 5000))
        << qPrintable(windowState(w));
    EXPECT_EQ(runProgram("xprop", {"-id", w, "_NET_WM_DESKTOP"}).trimmed(), "_NET_WM_DESKTOP(CARDINAL) = 4294967295");

    // Ctrl+W is the shelf's own Close: the shelf goes to the recent ones, and what is added
    // next comes on a new shelf that shows.
    giveKeyboardTo(w);
    xdotool({"key", "ctrl+w"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return shelfWindows().isEmpty(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return library().value("open").toArray().isEmpty(); }, 5000))
        << "the closed window's shelf is still open";
    const Result added = pondry({"--add", file("B.txt")});
    EXPECT_EQ(added.exitCode, 0) << added.err.data();
    windows = waitForShelfWindows(1);
    ASSERT_EQ(windows.size(), 1) << "the file went onto a shelf nobody sees";
    const Result taken = pondry({"--take-files-from-shelf"});
    EXPECT_EQ(QString::fromUtf8(taken.out), m_pondry.path("files/B.txt") + "\n");

    // The window manager's close (Alt+F4 in openbox) closes the shelf the same way.
    giveKeyboardTo(windows.first());
    xdotool({"key", "alt+F4"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return shelfWindows().isEmpty(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return library().value("open").toArray().isEmpty(); }, 5000))
        << "the closed window's shelf is still open";
    ASSERT_TRUE(m_pondry.quit());
    EXPECT_EQ(library().value("recent").toArray().size(), 2);
}

TEST_F(ShelfWindowsEndToEndTest, ANoticeThatAShelfCantBeReopenedLeavesRequestsAnswered)
{
    // A person answers the notice, not the test's recording presenter. A tray is there, so that
    // the notice that there is none never joins it, however long the test takes.
    m_pondry.environment().remove("PONDRY_ALERT_LOG");
    pondry::test::TrayHost tray;
    ASSERT_TRUE(tray.started());
    ASSERT_TRUE(m_pondry.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tray.items().isEmpty(); }, 10000)) << "the item never reached the tray";
    const QString gone = file("Gone.txt");
    ASSERT_EQ(pondry({"--put-files-on-shelf", gone}).exitCode, 0);
    waitForShelfWindows(1);
    ASSERT_EQ(pondry({"--take-files-from-shelf", "--close-shelf"}).exitCode, 0);
    QString id;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        id = library().value("recent").toArray().at(0).toObject().value("id").toString();
        return !id.isEmpty();
    }, 5000));
    ASSERT_TRUE(QFile::remove(gone));

    const auto notices = [&] {
        QStringList found;
        for (const QString &w : m_pondry.windows()) {
            if (runProgram("xprop", {"-id", w, "WM_NAME"}).trimmed() == "WM_NAME(STRING) = \"Pondry\""
                && !shelfWindows().contains(w))
                found.append(w);
        }
        return found;
    };
    // Nobody answers the notice: a request that waited for it would never end, and its command
    // line would report no answer (-1).
    const Result first = pondry({"pondry://shelf/reopen?id=" + id});
    const Result second = pondry({"pondry://shelf/reopen?id=" + id});
    const Result third = pondry({"--new-shelf"});
    EXPECT_EQ(first.exitCode, 0) << first.err.data();
    EXPECT_EQ(second.exitCode, 0) << second.err.data();
    EXPECT_EQ(third.exitCode, 0) << third.err.data();
    QStringList shown;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (shown = notices()).size() == 1; }, 15000))
        << shown.size() << " notices show: " << [&] {
               QString described;
               for (const QString &w : shown)
                   described += runProgram("xprop", {"-id", w, "WM_CLASS", "_NET_WM_WINDOW_TYPE", "WM_TRANSIENT_FOR"})
                       + runProgram("xdotool", {"getwindowgeometry", w});
               return described.toStdString();
           }();
    waitForShelfWindows(1);
    ASSERT_TRUE(m_pondry.quit());
}

// The client windows bottom to top, as the window manager stacks them.
QList<qulonglong> stacking()
{
    QList<qulonglong> ids;
    const QString line = runProgram("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"});
    for (const QString &part : line.section(QLatin1Char('#'), 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
        ids.append(part.trimmed().toULongLong(nullptr, 16));
    return ids;
}

bool isAbove(const QString &upper, const QString &lower)
{
    const QList<qulonglong> order = stacking();
    const qsizetype u = order.indexOf(upper.toULongLong());
    const qsizetype l = order.indexOf(lower.toULongLong());
    return u >= 0 && l >= 0 && u > l;
}

TEST_F(ShelfWindowsEndToEndTest, TheWindowsAShelfOpensComeAboveTheShelves)
{
    m_pondry.environment().remove("PONDRY_ALERT_LOG");
    ASSERT_TRUE(m_pondry.start());
    const QSize screen = screenSize();
    // A shelf in the middle of the screen, where a notice opens.
    xdotool({"mousemove", QString::number(screen.width() / 2), QString::number(screen.height() / 2)});
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString picture = m_pondry.path("files/picture.png");
    ASSERT_TRUE(image.save(picture));
    ASSERT_EQ(pondry({"--put-files-on-shelf", picture}).exitCode, 0);
    const QStringList windows = waitForShelfWindows(1);
    ASSERT_EQ(windows.size(), 1);
    const QString shelf = windows.first();
    const QStringList before = m_pondry.windows();
    const auto newWindow = [&] {
        for (const QString &w : m_pondry.windows()) {
            if (!before.contains(w))
                return w;
        }
        return QString();
    };

    // A notice: "This shelf can't be reopened", for a shelf that is not there.
    ASSERT_EQ(pondry({"pondry://shelf/reopen?id=" + QUuid::createUuid().toString(QUuid::WithoutBraces)}).exitCode, 0);
    QString notice;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(notice = newWindow()).isEmpty(); }, 5000)) << "no notice";
    EXPECT_TRUE(QTest::qWaitFor([&] { return isAbove(notice, shelf); }, 3000)) << "the notice is under the shelf";
    // Its button can be clicked with the pointer.
    const QRect box = geometryOf(notice);
    ASSERT_TRUE(box.intersects(geometryOf(shelf)));
    xdotool({"windowactivate", "--sync", notice});
    xdotool({"key", "Return"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return newWindow().isEmpty(); }, 5000)) << "the notice stayed";

    // The preview opens beside the shelf, above it.
    giveKeyboardTo(shelf);
    xdotool({"key", "space"});
    QString preview;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(preview = newWindow()).isEmpty(); }, 5000)) << "no preview";
    EXPECT_TRUE(QTest::qWaitFor([&] { return isAbove(preview, shelf); }, 3000)) << "the preview is under the shelf";
    const QRect g = geometryOf(preview);
    const QRect s = geometryOf(shelf);
    EXPECT_FALSE(g.intersects(s)) << "the preview covers the shelf: " << g.x() << "," << g.y() << " " << g.width()
                                  << "x" << g.height();
    EXPECT_LT(std::min(std::abs(g.left() - s.right()), std::abs(s.left() - g.right())), 40) << "not beside the shelf";
    ASSERT_TRUE(m_pondry.quit());
}

// The paths of the items saved on open shelves whose names end in `suffix`.
QStringList savedPaths(const QString &libraryText, const QString &suffix)
{
    QStringList paths;
    const QJsonArray open = QJsonDocument::fromJson(libraryText.toUtf8()).object().value("open").toArray();
    for (const QJsonValue &shelf : open) {
        for (const QJsonValue &item : shelf.toObject().value("items").toArray()) {
            const QString path = QUrl(item.toObject().value("url").toString()).toLocalFile();
            if (path.endsWith(suffix) && !paths.contains(path))
                paths.append(path);
        }
    }
    return paths;
}

class QuickActionsEndToEndTest : public ShelfWindowsEndToEndTest
{
protected:
    QString libraryText() const { return QString::fromUtf8(m_pondry.read("data/shelves.json")); }
    // Gives the shelf the keyboard, opens its item menu with the Menu key and goes through it
    // with `keys`.
    void throughTheItemMenu(const QString &window, const QStringList &keys)
    {
        const QRect g = geometryOf(window);
        xdotool({"mousemove", QString::number(g.center().x()), QString::number(g.center().y())});
        xdotool({"click", "1"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return xdotool({"getactivewindow"}).trimmed() == window; }, 5000))
            << "the shelf did not take the keyboard";
        const QString pid = m_pondry.pid();
        const auto windowCount = [&] {
            return xdotool({"search", "--onlyvisible", "--pid", pid}).split(u'\n', Qt::SkipEmptyParts).size();
        };
        const qsizetype before = windowCount();
        xdotool({"key", "Menu"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return windowCount() > before; }, 5000)) << "no menu showed";
        for (const QString &key : keys) {
            xdotool({"key", key});
            QTest::qWait(100); // a submenu opens on a timer of its own
        }
    }
};

TEST_F(QuickActionsEndToEndTest, TheKeyboardMenuCompressesTheShelfsFilesIntoAnArchiveOnTheShelf)
{
    // Compress as the one favourite heads the menu.
    m_pondry.writeSettings(
        R"({"askedLaunchAtLogin": true, "hasSeenQuickStart": true, "favoriteActions": ["compress"]})");
    ASSERT_TRUE(m_pondry.start());
    const QString a = file("A.txt");
    const QString b = file("B b.txt");
    ASSERT_EQ(pondry({"--put-files-on-shelf", a, b}).exitCode, 0);
    const QStringList windows = waitForShelfWindows(1);
    ASSERT_EQ(windows.size(), 1);

    throughTheItemMenu(windows.first(), {"Down", "Return"});
    QStringList archives;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !(archives = savedPaths(libraryText(), ".zip")).isEmpty(); }, 20000))
        << qPrintable(libraryText());
    ASSERT_TRUE(m_pondry.quit());
    ASSERT_EQ(archives.size(), 1);
    const QString listing = runProgram("unzip", {"-l", archives.first()});
    EXPECT_TRUE(listing.contains("A.txt")) << qPrintable(listing);
    EXPECT_TRUE(listing.contains("B b.txt")) << qPrintable(listing);
}

TEST_F(QuickActionsEndToEndTest, TheExampleScriptPutsItsCopiesOnTheShelf)
{
    ASSERT_TRUE(m_pondry.start());
    const QString a = file("Report.txt");
    ASSERT_EQ(pondry({"--put-files-on-shelf", a}).exitCode, 0);
    const QStringList windows = waitForShelfWindows(1);
    ASSERT_EQ(windows.size(), 1);

    // Up wraps to the menu's last entries: Settings…, Customize, Tuck, Empty, Sort By, then
    // More Actions, whose last entry holds the scripts.
    throughTheItemMenu(windows.first(), {"Up", "Up", "Up", "Up", "Up", "Up", "Right", "Up", "Right", "Return"});
    QStringList copies;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !(copies = savedPaths(libraryText(), "Copy of Report.txt")).isEmpty(); }, 20000))
        << qPrintable(libraryText());
    ASSERT_TRUE(m_pondry.quit());
    ASSERT_EQ(copies.size(), 1);
    QFile copy(copies.first());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "content");
    EXPECT_EQ(savedPaths(libraryText(), "Report.txt"), (QStringList{a, copies.first()})) << "the original stays";
}

} // namespace

TEST_F(ShelfWindowsEndToEndTest, TwelveImagesShowAPileAndAClickOnItOpensTheDetailView)
{
    ASSERT_TRUE(m_pondry.start());
    const QStringList images = pictures();
    ASSERT_EQ(images.size(), 12);
    xdotool({"mousemove", "700", "400"});
    const Result put = pondry(QStringList{"--put-files-on-shelf"} + images);
    ASSERT_EQ(put.exitCode, 0) << put.err.data();
    const QStringList windows = waitForShelfWindows(1);
    ASSERT_EQ(windows.size(), 1);
    const QString w = windows.first();
    const QRect pile = geometryOf(w);
    EXPECT_EQ(pile.size(), QSize(250, 290)) << "the pile's size";

    // One click on the pile; the detail view is larger.
    xdotool({"mousemove", QString::number(pile.center().x()), QString::number(pile.center().y())});
    xdotool({"click", "1"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return geometryOf(w).size() == QSize(440, 480); }, 5000))
        << "size " << geometryOf(w).width() << "x" << geometryOf(w).height();
    ASSERT_TRUE(m_pondry.quit());
}

TEST_F(ShelfWindowsEndToEndTest, ADetailShelfResizesFromEveryEdgeAndDocksFromIt)
{
    ASSERT_TRUE(m_pondry.start());
    const QString w = shelfOfThirtyPictures();
    ASSERT_FALSE(w.isEmpty());
    const QRect pile = geometryOf(w);
    xdotool({"mousemove", QString::number(pile.center().x()), QString::number(pile.center().y())});
    xdotool({"click", "1"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return geometryOf(w).size() == QSize(440, 480); }, 5000));
    QTest::qWait(300);

    // Dragged by the band at the right beside the scroll bar's handle, at the bottom and at the
    // left, where the item grid lies beneath.
    const auto dragFrom = [&](const QPoint &from, const QPoint &by) {
        xdotool({"mousemove", QString::number(from.x()), QString::number(from.y())});
        xdotool({"mousedown", "1"});
        for (int step = 1; step <= 5; ++step) {
            const QPoint at = from + by * step / 5;
            xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
        }
        xdotool({"mouseup", "1"});
    };
    QRect g = geometryOf(w);
    dragFrom(QPoint(g.right() - 2, g.top() + 100), QPoint(40, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return geometryOf(w).width() == 480; }, 3000))
        << "width " << geometryOf(w).width() << " (the scroll bar took the press)";
    QTest::qWait(600);
    g = geometryOf(w);
    dragFrom(QPoint(g.center().x(), g.bottom() - 3), QPoint(0, 60));
    EXPECT_TRUE(QTest::qWaitFor([&] { return geometryOf(w).height() == 540; }, 3000))
        << "height " << geometryOf(w).height();
    QTest::qWait(600);
    g = geometryOf(w);
    dragFrom(QPoint(g.left() + 3, g.center().y()), QPoint(-40, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return geometryOf(w).width() == 520; }, 3000))
        << "width " << geometryOf(w).width();
    QTest::qWait(600);

    // A double click on the right edge's band, beside the scroll bar, docks the shelf to its
    // nearer edge.
    g = geometryOf(w);
    xdotool({"mousemove", QString::number(g.right() - 2), QString::number(g.center().y())});
    xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
    xdotool({"mousemove", "100", "100"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return library().value("open").toArray().at(0).toObject().contains("dockEdge"); },
                                5000))
        << "not docked";
    ASSERT_TRUE(m_pondry.quit());
}

TEST_F(ShelfWindowsEndToEndTest, ThePointerShowsTheWayTheEdgeBandResizesAndIsPlainOffIt)
{
    ASSERT_TRUE(m_pondry.start());
    const QString w = shelfOfThirtyPictures();
    ASSERT_FALSE(w.isEmpty());
    QTest::qWait(300);

    struct Spot
    {
        const char *what;
        QPoint (*at)(const QRect &g);
        const char *kind;
    };
    const auto check = [&](const char *mode, const QList<Spot> &spots) {
        for (const Spot &spot : spots) {
            const QPoint at = spot.at(geometryOf(w));
            xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
            QString shown;
            EXPECT_TRUE(QTest::qWaitFor([&] { return resizeKind(shown = shownCursorName()) == spot.kind; }, 2000))
                << mode << ", " << spot.what << ": the cursor is \"" << qPrintable(shown) << "\", not "
                << (*spot.kind ? spot.kind : "a plain one");
        }
    };
    // The band is 8 points wide; its corners resize both ways (inside the rounded corner: beyond
    // it lies the desktop).
    check("pile", {
                      {"middle", [](const QRect &g) { return g.center(); }, ""},
                      {"left band", [](const QRect &g) { return QPoint(g.left() + 3, g.center().y()); }, "horizontal"},
                      {"right band", [](const QRect &g) { return QPoint(g.right() - 2, g.center().y()); }, "horizontal"},
                      {"bottom band", [](const QRect &g) { return QPoint(g.center().x(), g.bottom() - 2); }, "vertical"},
                      {"bottom-right corner", [](const QRect &g) { return g.bottomRight() - QPoint(6, 6); }, "fdiag"},
                      {"bottom-left corner", [](const QRect &g) { return QPoint(g.left() + 6, g.bottom() - 6); }, "bdiag"},
                      {"inside the left band", [](const QRect &g) { return QPoint(g.left() + 30, g.center().y()); }, ""},
                  });

    const QRect pile = geometryOf(w);
    xdotool({"mousemove", QString::number(pile.center().x()), QString::number(pile.center().y())});
    xdotool({"click", "1"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return geometryOf(w).size() == QSize(440, 480); }, 5000));
    QTest::qWait(300);
    check("detail", {
                        {"item grid", [](const QRect &g) { return g.center(); }, ""},
                        {"right band beside the scroll bar",
                         [](const QRect &g) { return QPoint(g.right() - 2, g.top() + 100); }, "horizontal"},
                        {"scroll bar", [](const QRect &g) { return QPoint(g.right() - 12, g.top() + 100); }, ""},
                        {"bottom band", [](const QRect &g) { return QPoint(g.center().x(), g.bottom() - 2); }, "vertical"},
                        {"left band", [](const QRect &g) { return QPoint(g.left() + 3, g.center().y()); }, "horizontal"},
                        {"item grid again", [](const QRect &g) { return QPoint(g.left() + 40, g.center().y()); }, ""},
                        {"bottom-right corner", [](const QRect &g) { return g.bottomRight() - QPoint(6, 6); }, "fdiag"},
                        {"top band over the title", [](const QRect &g) { return QPoint(g.center().x(), g.top() + 2); },
                         "vertical"},
                        {"top-right corner", [](const QRect &g) { return QPoint(g.right() - 6, g.top() + 6); }, "bdiag"},
                    });

    // Leaving the shelf from its band and coming back onto the grid, the pointer is plain again.
    const QRect g = geometryOf(w);
    xdotool({"mousemove", QString::number(g.left() + 3), QString::number(g.center().y())});
    ASSERT_TRUE(QTest::qWaitFor([&] { return resizeKind(shownCursorName()) == "horizontal"; }, 2000));
    xdotool({"mousemove", QString::number(g.left() - 40), QString::number(g.center().y())});
    xdotool({"mousemove", QString::number(g.center().x()), QString::number(g.center().y())});
    QString plain;
    EXPECT_TRUE(QTest::qWaitFor([&] { return resizeKind(plain = shownCursorName()).isEmpty(); }, 5000))
        << "back on the grid the cursor is \"" << qPrintable(plain) << "\"";

    // A resize that stops at the shelf's smallest width leaves the pointer inside, off the band:
    // once the button is up the arrows go, before the pointer moves again.
    xdotool({"mousemove", QString::number(g.left() + 3), QString::number(g.center().y())});
    ASSERT_TRUE(QTest::qWaitFor([&] { return resizeKind(shownCursorName()) == "horizontal"; }, 2000));
    xdotool({"mousedown", "1"});
    for (int step = 1; step <= 5; ++step)
        xdotool({"mousemove", QString::number(g.left() + 3 + 80 * step), QString::number(g.center().y())});
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return geometryOf(w).width() < g.width() - 200; }, 3000))
        << "width " << geometryOf(w).width();
    QString shown;
    EXPECT_TRUE(QTest::qWaitFor([&] { return resizeKind(shown = shownCursorName()).isEmpty(); }, 2000))
        << "after the resize the cursor is \"" << qPrintable(shown) << "\"";
    ASSERT_TRUE(m_pondry.quit());
}

TEST_F(ShelfWindowsEndToEndTest, APointerRestingAtTheScreensEdgeKeepsADockedShelfOutWithoutFlicker)
{
    ASSERT_TRUE(m_pondry.start());
    const QSize screen = screenSize();
    const QString w = newShelfDockedRight(screen);
    ASSERT_FALSE(w.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return geometryOf(w).x() > screen.width() - 250; }, 5000));
    QTest::qWait(500);

    // The pointer comes to rest in the screen's last points, beside the panel once it is out.
    const int y = geometryOf(w).center().y();
    xdotool({"mousemove", QString::number(screen.width() - 2), QString::number(y)});
    const int out = screen.width() - 250 - 4;
    ASSERT_TRUE(QTest::qWaitFor([&] { return geometryOf(w).x() == out; }, 5000)) << "x " << geometryOf(w).x();
    QElapsedTimer resting;
    resting.start();
    int moved = 0;
    while (resting.elapsed() < 2000) {
        if (geometryOf(w).x() != out)
            ++moved;
        QTest::qWait(50);
    }
    EXPECT_EQ(moved, 0) << "the shelf went in and came out again under the resting pointer";
    // Away from it, it goes in.
    xdotool({"mousemove", "200", "500"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return geometryOf(w).x() > out + 100; }, 5000)) << "x " << geometryOf(w).x();
    ASSERT_TRUE(m_pondry.quit());
}

TEST_F(ShelfWindowsEndToEndTest, OnTwoMonitorsAShelfDockedAtTheInnerEdgeShowsOnlyOnItsOwnMonitor)
{
    TwoMonitorDisplay display;
    ASSERT_TRUE(display.ready());
    ASSERT_TRUE(display.monitors().startsWith("Monitors: 2")) << qPrintable(display.monitors());
    m_pondry.environment().insert("DISPLAY", display.display());
    ASSERT_TRUE(m_pondry.start());
    // A shelf on the left monitor, nearer its right edge, beyond which the right monitor lies.
    xdotool({"mousemove", "1240", "450"});
    ASSERT_EQ(pondry({"--new-shelf"}).exitCode, 0);
    const QStringList windows = waitForShelfWindows(1);
    ASSERT_EQ(windows.size(), 1);
    const QString w = windows.first();
    const QRect floating = geometryOf(w);
    ASSERT_LT(floating.right(), 1440);
    ASSERT_GT(floating.center().x(), 720) << "not nearer the inner edge";

    xdotool({"mousemove", QString::number(floating.left() + 3), QString::number(floating.center().y())});
    xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
    xdotool({"mousemove", "720", "800"});
    QRect retracted;
    int still = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QRect now = geometryOf(w);
        still = now == retracted ? still + 1 : 0;
        retracted = now;
        return still >= 3 && now != floating;
    }, 5000)) << "x " << geometryOf(w).x();
    // Gone in at the outer edge of its own monitor: nothing of it on the right monitor, the
    // sliver at the left monitor's left edge, its y and height kept.
    EXPECT_EQ(retracted, QRect(0, floating.y(), 14, floating.height())) << "x " << retracted.x();

    // It comes out at that edge under the pointer, still only on its own monitor.
    xdotool({"mousemove", "2", QString::number(retracted.center().y())});
    const QRect out(QPoint(4, floating.y()), floating.size());
    EXPECT_TRUE(QTest::qWaitFor([&] { return geometryOf(w) == out; }, 5000))
        << qPrintable(QDebug::toString(geometryOf(w))) << " instead of " << qPrintable(QDebug::toString(out));
    xdotool({"mousemove", "720", "800"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return geometryOf(w).x() == retracted.x(); }, 5000))
        << "x " << geometryOf(w).x();
    ASSERT_TRUE(m_pondry.quit());
    EXPECT_EQ(library().value("open").toArray().at(0).toObject().value("dockEdge").toString(), "left");
}

TEST_F(ShelfWindowsEndToEndTest, ReturnOnTheSelectedMissingItemOpensLocateAndRelinksIt)
{
    ASSERT_TRUE(m_pondry.start());
    const QString gone = file("Gone.txt");
    const QString found = file("elsewhere/Found.txt");
    ASSERT_EQ(pondry({"--put-files-on-shelf", gone}).exitCode, 0);
    const QStringList windows = waitForShelfWindows(1);
    ASSERT_EQ(windows.size(), 1);
    const QRect g = geometryOf(windows.first());
    xdotool({"mousemove", QString::number(g.center().x()), QString::number(g.center().y()), "click", "1"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return xdotool({"getactivewindow"}).trimmed() == windows.first(); }, 5000))
        << "the shelf did not take the keyboard";
    // The pointer away from the items, so that nothing is peeked: the keys alone choose.
    xdotool({"mousemove", "5", "5"});
    ASSERT_TRUE(QFile::remove(gone));
    // Found missing at the shelf's next check of its files.
    QTest::qWait(2600);

    const auto locatePanel = [] {
        return xdotool({"search", "--onlyvisible", "--name", "^Locate"}).trimmed();
    };
    // The arrow selects the one item (and opens the detail view); Return asks where it went.
    xdotool({"key", "Right"});
    QTest::qWait(300);
    xdotool({"key", "Return"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !locatePanel().isEmpty(); }, 5000)) << "no Locate panel";
    EXPECT_EQ(runProgram("xdotool", {"getwindowname", locatePanel()}).trimmed(), "Locate “Gone.txt”");

    // Chosen in the panel from the keyboard too: the item now stands for the file found.
    xdotool({"windowactivate", "--sync", locatePanel()});
    xdotool({"type", "--delay", "10", found});
    xdotool({"key", "Return"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return locatePanel().isEmpty(); }, 5000)) << "the panel stayed";
    ASSERT_TRUE(m_pondry.quit());
    const QJsonArray items = library().value("open").toArray().at(0).toObject().value("items").toArray();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(QUrl(items.at(0).toObject().value("url").toString()).toLocalFile(), found);
}
