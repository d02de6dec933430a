#include "Shelves/ShelfPanel.h"
#include "platform/CompositorWatch.h"
#include "platform/GlobalButtonMonitor.h"
#include "platform/X11Desktop.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QRect>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace pondry;

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

void xdotool(const QStringList &arguments)
{
    run(QStringLiteral("xdotool"), arguments);
}

QString activeWindow()
{
    return run(QStringLiteral("xdotool"), {"getactivewindow"}).trimmed();
}

// Presses closer together than this make a double click, which is the band's edge command.
void pauseBetweenPresses()
{
    QTest::qWait(QApplication::doubleClickInterval() + 100);
}

struct PanelFixture : ::testing::Test
{
    PanelFixture()
    {
        panel.setGeometry(300, 200, 250, 290);
        panel.moveEnded = [this] { ++movesEnded; };
        panel.resizeEnded = [this] { ++resizesEnded; };
        panel.edgeDoubleClicked = [this] { ++edgeClicks; };
    }

    void showPanel()
    {
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        // The window manager may place it on mapping; put it back where the test expects it.
        panel.setGeometry(300, 200, 250, 290);
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel.geometry() == QRect(300, 200, 250, 290); }, 5000));
    }

    ShelfPanel panel{false};
    int movesEnded = 0;
    int resizesEnded = 0;
    int edgeClicks = 0;
};

TEST_F(PanelFixture, ThePanelShowsAboveOthersWithoutTakingTheFocus)
{
    QWidget other;
    other.setWindowTitle(QStringLiteral("Focused window"));
    other.setGeometry(100, 100, 300, 200);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    const QString focused = activeWindow();

    showPanel();
    QTest::qWait(200);
    EXPECT_EQ(activeWindow(), focused) << "showing the panel leaves the focus where it was";
    const QString state = run("xprop", {"-id", QString::number(panel.winId()), "_NET_WM_STATE"});
    EXPECT_TRUE(state.contains("_NET_WM_STATE_ABOVE")) << qPrintable(state);
    const QString hints = run("xprop", {"-id", QString::number(panel.winId()), "_MOTIF_WM_HINTS"});
    EXPECT_FALSE(hints.contains("not found")) << "frameless: " << qPrintable(hints);
}

TEST_F(PanelFixture, DraggingTheBackgroundMovesThePanelAndTheBandResizesIt)
{
    showPanel();
    xdotool({"mousemove", "425", "345"});
    xdotool({"mousedown", "1"});
    for (int step = 1; step <= 4; ++step)
        xdotool({"mousemove", QString::number(425 + 25 * step), QString::number(345 + 10 * step)});
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return movesEnded == 1; }, 5000));
    EXPECT_EQ(panel.geometry(), QRect(400, 240, 250, 290));
    EXPECT_EQ(resizesEnded, 0);

    // From the right edge band: wider, never below the minimum.
    pauseBetweenPresses();
    xdotool({"mousemove", QString::number(400 + 250 - 3), "385"});
    xdotool({"mousedown", "1"});
    xdotool({"mousemove", QString::number(400 + 250 - 3 + 60), "385"});
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return resizesEnded == 1; }, 5000))
        << panel.geometry().x() << "," << panel.geometry().y() << " " << panel.width() << "x" << panel.height();
    EXPECT_EQ(panel.geometry(), QRect(400, 240, 310, 290));
    pauseBetweenPresses();
    xdotool({"mousemove", QString::number(400 + 310 - 3), "385"});
    xdotool({"mousedown", "1"});
    xdotool({"mousemove", "300", "385"});
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return resizesEnded == 2; }, 5000));
    EXPECT_EQ(panel.width(), 210);
    EXPECT_EQ(movesEnded, 1);
}

TEST_F(PanelFixture, ADoubleClickOnTheBandIsTheEdgeCommandAndInsideItIsNot)
{
    showPanel();
    xdotool({"mousemove", "303", "345"});
    xdotool({"click", "--repeat", "2", "--delay", "60", "1"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return edgeClicks == 1; }, 5000));
    pauseBetweenPresses();
    xdotool({"mousemove", "425", "345"});
    xdotool({"click", "--repeat", "2", "--delay", "60", "1"});
    QTest::qWait(300);
    EXPECT_EQ(edgeClicks, 1);
    EXPECT_EQ(panel.geometry(), QRect(300, 200, 250, 290)) << "clicks without a drag move nothing";
}

TEST_F(PanelFixture, KeysReachTheHandlerUnlessATextFieldHasTheFocus)
{
    auto *field = new QLineEdit(&panel);
    auto *layout = new QVBoxLayout(&panel);
    layout->addWidget(field);
    QList<int> handled;
    panel.keyHandler = [&](const QKeyEvent &event) {
        handled.append(event.key());
        return true;
    };
    showPanel();
    panel.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    panel.setFocus();
    QTest::keyClick(&panel, Qt::Key_Escape);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(handled, QList<int>{Qt::Key_Escape});
}

TEST(X11Desktop, APanelShowsOnEveryDesktopOrOnlyTheCurrentOne)
{
    QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    window.resize(100, 100);
    window.winId();
    X11Desktop::setOnAllDesktops(window.windowHandle(), true);
    EXPECT_EQ(X11Desktop::desktopOf(window.windowHandle()), 0xFFFFFFFFLL) << "set before mapping";
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(QTest::qWaitFor([&] { return X11Desktop::desktopOf(window.windowHandle()) == 0xFFFFFFFFLL; }, 3000));
    // Mapped, the window manager owns the property: it follows the request.
    X11Desktop::setOnAllDesktops(window.windowHandle(), false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return X11Desktop::desktopOf(window.windowHandle()) == 0; }, 3000))
        << X11Desktop::desktopOf(window.windowHandle());
    X11Desktop::setOnAllDesktops(window.windowHandle(), true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return X11Desktop::desktopOf(window.windowHandle()) == 0xFFFFFFFFLL; }, 3000));
}

TEST(CompositorWatch, FollowsTheOwnerOfTheCompositingSelection)
{
    CompositorWatch &watch = CompositorWatch::shared();
    EXPECT_FALSE(watch.isCompositing()) << "bare Xvfb with openbox composites nothing";

    // Stand in for a compositor: another client takes the selection, then goes.
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t owner = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, owner, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 13, "_NET_WM_CM_S0"), nullptr);
    ASSERT_TRUE(atom);
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    QSignalSpy changed(&watch, &CompositorWatch::compositingChanged);
    xcb_set_selection_owner(c, owner, selection, XCB_CURRENT_TIME);
    xcb_flush(c);
    ASSERT_TRUE(changed.wait(3000));
    EXPECT_TRUE(watch.isCompositing());
    xcb_disconnect(c);
    ASSERT_TRUE(changed.wait(3000));
    EXPECT_FALSE(watch.isCompositing());
}

// Another program's window, unmanaged and taking its own presses. On the bare desktop the window
// manager would answer them instead: with its menu for the right button, which goes on holding
// the pointer and keyboard through the tests after, and with another desktop for the wheel.
class OtherProgramsWindow
{
public:
    explicit OtherProgramsWindow(const QRect &frame)
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const xcb_window_t window = xcb_generate_id(m_connection);
        const uint32_t values[] = {1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, screen->root, int16_t(frame.x()),
                          int16_t(frame.y()), uint16_t(frame.width()), uint16_t(frame.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(m_connection, window);
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    ~OtherProgramsWindow() { xcb_disconnect(m_connection); }

private:
    xcb_connection_t *m_connection;
};

TEST(GlobalButtonMonitor, SeesPressesOutsideTheProgramsWindows)
{
    GlobalButtonMonitor &monitor = GlobalButtonMonitor::shared();
    ASSERT_TRUE(monitor.start());
    QSignalSpy pressed(&monitor, &GlobalButtonMonitor::pressed);
    const OtherProgramsWindow other(QRect(1400, 800, 200, 200));
    xdotool({"mousemove", "1500", "900"});
    xdotool({"click", "3"});
    ASSERT_TRUE(pressed.wait(3000));
    EXPECT_EQ(pressed.first().at(0).toPoint(), QPoint(1500, 900));
    EXPECT_EQ(pressed.first().at(1).toInt(), 3);
    // Wheel steps are not presses.
    xdotool({"click", "4"});
    EXPECT_FALSE(pressed.wait(300));
}

} // namespace
