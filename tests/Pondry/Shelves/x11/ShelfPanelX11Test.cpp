#include "Shelves/ShelfPanel.h"
#include "Pondry/ShelfViews/SteppedAnimationClock.h"
#include "platform/CompositorWatch.h"
#include "platform/GlobalButtonMonitor.h"
#include "platform/X11Desktop.h"

#include <QApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>
#include <QProcess>
#include <QRect>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

// Rectangles in failures as Qt writes them.
inline void PrintTo(const QRect &rect, std::ostream *os)
{
    *os << qPrintable(QDebug::toString(rect));
}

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
    // A utility window of no group, not a transient of the program's group leader: window
    // managers minimise such windows or stack them with the group's other windows.
    const QString id = QString::number(panel.winId());
    const QString type = run("xprop", {"-id", id, "_NET_WM_WINDOW_TYPE"});
    EXPECT_TRUE(type.contains("= _NET_WM_WINDOW_TYPE_UTILITY")) << qPrintable(type);
    for (const char *name : {"WM_TRANSIENT_FOR", "WM_CLIENT_LEADER"}) {
        const QString value = run("xprop", {"-id", id, name});
        EXPECT_TRUE(value.contains("not found")) << qPrintable(value);
    }
    const QString wmHints = run("xprop", {"-id", id, "WM_HINTS"});
    EXPECT_FALSE(wmHints.contains("group leader")) << qPrintable(wmHints);
    EXPECT_TRUE(wmHints.contains("accepts input or input focus: True")) << qPrintable(wmHints);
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

namespace {

// What the screen shows of the panel now, before Qt has painted anything the last change needs:
// 0xRRGGBB per pixel, row by row, read from the window manager's frame around the panel.
struct ServerImage
{
    int width = 0;
    int height = 0;
    // The panel's own window within the frame.
    QRect panel;
    std::vector<quint32> pixels;
};

// One reading under a server grab, so that the sizes and the pixels belong together.
ServerImage grabbedImage(xcb_connection_t *c, xcb_window_t id)
{
    ServerImage image;
    xcb_grab_server(c);
    const auto release = [c] {
        xcb_ungrab_server(c);
        xcb_flush(c);
    };
    // The panel's ancestor just below the root: its frame, or the panel itself without a
    // window manager.
    xcb_window_t top = id;
    for (;;) {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr);
        if (!tree) {
            release();
            return image;
        }
        const bool below = tree->parent == tree->root;
        const xcb_window_t parent = tree->parent;
        free(tree);
        if (below)
            break;
        top = parent;
    }
    xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, top), nullptr);
    xcb_get_geometry_reply_t *own = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
    xcb_translate_coordinates_reply_t *at
        = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, id, top, 0, 0), nullptr);
    xcb_get_image_reply_t *reply = nullptr;
    if (geometry && own && at && (geometry->depth == 24 || geometry->depth == 32)) {
        image.width = geometry->width;
        image.height = geometry->height;
        image.panel = QRect(at->dst_x, at->dst_y, own->width, own->height);
        xcb_generic_error_t *error = nullptr;
        reply = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, top, 0, 0, image.width, image.height, ~0u), &error);
        free(error);
    }
    release();
    free(geometry);
    free(own);
    free(at);
    if (!reply)
        return {};
    const auto *data = reinterpret_cast<const quint32 *>(xcb_get_image_data(reply));
    image.pixels.assign(data, data + std::size_t(image.width) * image.height);
    for (quint32 &p : image.pixels)
        p &= 0xFFFFFF;
    free(reply);
    return image;
}

ServerImage serverImage(QWidget &window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11->connection();
    const auto id = xcb_window_t(window.winId());
    // openbox applies a size asked of it as two requests, the frame's and the panel's, in an
    // order that depends on the direction; between the two, the frame's own background shows
    // past a smaller panel, or the panel is clipped by a smaller frame, for the moment it takes
    // the server to read the second request. Only what stays on screen until Qt paints counts:
    // the reading waits for the two to agree again, without letting Qt paint meanwhile.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // Whatever Qt asked of the server is done once the server answers this.
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        ServerImage image = grabbedImage(c, id);
        if (image.width == 0 || image.panel == QRect(0, 0, image.width, image.height) || waited.elapsed() > 2000)
            return image;
        QThread::usleep(500);
    }
}

// Patches of the image, away from the rounded corners and the border, that are not the plate:
// 3×3 pixels or more, so that the 1-pixel border the last paint left where the edge was, kept
// until Qt paints the step, does not count, while any band of another colour does.
QStringList offPlate(const ServerImage &image, QColor plate)
{
    const int corner = int(ShelfPanel::cornerRadius) + 2;
    const auto off = [&](int x, int y) {
        const bool inCorner = (x < corner || x >= image.width - corner) && (y < corner || y >= image.height - corner);
        if (inCorner || x < 2 || y < 2 || x >= image.width - 2 || y >= image.height - 2)
            return false;
        const quint32 p = image.pixels[std::size_t(y) * image.width + x];
        const int dr = std::abs(int((p >> 16) & 0xFF) - plate.red());
        const int dg = std::abs(int((p >> 8) & 0xFF) - plate.green());
        const int db = std::abs(int(p & 0xFF) - plate.blue());
        return std::max({dr, dg, db}) > 16;
    };
    QStringList found;
    int count = 0;
    for (int y = 1; y < image.height - 1; ++y) {
        for (int x = 1; x < image.width - 1; ++x) {
            bool patch = true;
            for (int dy = -1; dy <= 1 && patch; ++dy)
                for (int dx = -1; dx <= 1 && patch; ++dx)
                    patch = off(x + dx, y + dy);
            if (patch && ++count <= 3)
                found << QStringLiteral("(%1,%2)=#%3")
                             .arg(x)
                             .arg(y)
                             .arg(image.pixels[std::size_t(y) * image.width + x], 6, 16, QChar('0'));
        }
    }
    if (count > 3)
        found << QStringLiteral("and %1 more").arg(count - 3);
    return found;
}

} // namespace

// A pile opening into a grid and closing again, in both palettes: every step of the way, what
// the server shows of the panel is its plate, before Qt has had a chance to paint the step.
TEST(ShelfPanelResize, EveryStepOfAnAnimatedResizeShowsThePlateOnly)
{
    const struct
    {
        const char *name;
        QColor window;
        QColor text;
    } palettes[] = {{"light", QColor(0xf2, 0xf2, 0xf2), QColor(0x1c, 0x1c, 0x1c)},
                    {"dark", QColor(0x2b, 0x2b, 0x2e), QColor(0xee, 0xee, 0xee)}};
    for (const auto &p : palettes) {
        SCOPED_TRACE(p.name);
        ShelfPanel panel{false};
        QPalette pal = panel.palette();
        pal.setColor(QPalette::Window, p.window);
        pal.setColor(QPalette::WindowText, p.text);
        panel.setPalette(pal);
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(&panel);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        const QRect pile(300, 200, 250, 290);
        const QRect grid(300, 200, 440, 480);
        panel.setGeometry(pile);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        panel.setGeometry(pile);
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel.geometry() == pile; }, 5000));
        // Once Qt has painted the settled panel.
        QStringList settled;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (settled = offPlate(serverImage(panel), p.window)).isEmpty(); }, 5000))
            << "settled: " << qPrintable(settled.join(' '));

        for (const QRect &target : {grid, pile}) {
            // A clock of its own for each: a clock that stood still while no animation ran
            // would move the next one on by the whole pause at once.
            test::SteppedAnimationClock clock;
            panel.animateGeometry(target, 200);
            EXPECT_EQ(panel.settledSize(), target.size()) << "the content is laid out for the target from the start";
            for (int ms = 20; ms <= 220; ms += 20) {
                clock.step(20);
                const ServerImage image = serverImage(panel);
                ASSERT_GT(image.width, 0);
                const QStringList off = offPlate(image, p.window);
                EXPECT_TRUE(off.isEmpty()) << "towards " << target.width() << "x" << target.height() << " at " << ms
                                           << " ms, " << image.width << "x" << image.height << " (panel "
                                           << image.panel.width() << "x" << image.panel.height() << "): "
                                           << qPrintable(off.join(' '));
                // Let Qt paint between steps, as it would between frames.
                QCoreApplication::processEvents();
            }
            EXPECT_EQ(panel.geometry(), target);
            EXPECT_EQ(panel.settledSize(), target.size());
        }
    }
}

// A shelf closed while its panel still grows: the animation goes with the panel's children,
// after the panel's own part is gone, and its end must not reach back into the panel then.
TEST(ShelfPanelResize, APanelDestroyedMidResizeHearsNothingFromItsAnimation)
{
    auto panel = std::make_unique<ShelfPanel>(false);
    panel->setGeometry(300, 200, 250, 290);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    test::SteppedAnimationClock clock;
    panel->animateGeometry(QRect(300, 200, 440, 480), 200);
    clock.step(60);
    QWidget *const widget = panel.get();
    int whileGoing = 0;
    QObject::connect(panel.get(), &ShelfPanel::settledSizeChanged, [widget, &whileGoing] {
        // Once the panel's own destructor has run, the object is a bare QWidget.
        if (!qobject_cast<ShelfPanel *>(widget))
            ++whileGoing;
    });
    panel.reset();
    EXPECT_EQ(whileGoing, 0);
}

namespace {

// Where the server has the panel's window now, in root coordinates.
QRect serverGeometry(QWidget &window)
{
    xcb_connection_t *c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const auto id = xcb_window_t(window.winId());
    xcb_get_geometry_reply_t *size = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
    xcb_translate_coordinates_reply_t *at = size ? xcb_translate_coordinates_reply(
                                                       c, xcb_translate_coordinates(c, id, size->root, 0, 0), nullptr)
                                                 : nullptr;
    const QRect geometry = size && at ? QRect(at->dst_x, at->dst_y, size->width, size->height) : QRect();
    free(size);
    free(at);
    return geometry;
}

// Tells the panel's window it has `geometry` (root coordinates), as the window manager tells a
// window it has placed: a ConfigureNotify sent to it, which the server has passed on on return.
void reportGeometry(QWidget &window, const QRect &geometry)
{
    xcb_connection_t *c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    xcb_configure_notify_event_t event{};
    event.response_type = XCB_CONFIGURE_NOTIFY;
    event.event = event.window = xcb_window_t(window.winId());
    event.x = qint16(geometry.x());
    event.y = qint16(geometry.y());
    event.width = quint16(geometry.width());
    event.height = quint16(geometry.height());
    xcb_send_event(c, false, event.window, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char *>(&event));
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// The widths the window system reports for a window, as they change.
struct ResizesSeen : QObject
{
    explicit ResizesSeen(QWindow &window) { window.installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && event->spontaneous())
            widths.append(static_cast<QResizeEvent *>(event)->size().width());
        return QObject::eventFilter(watched, event);
    }
    QList<int> widths;
};

} // namespace

// A docked shelf slides off the screen's left edge: its window is the sliver, its content the
// whole shelf. On a busy machine the window manager's report of an earlier step of the slide
// comes in after the last step was asked for, and again as the panel comes out. Those reports
// are history: the panel keeps the frame it was given, and comes out whole at its full width.
TEST(ShelfPanelCut, ReportsOfEarlierStepsLeaveTheFrameAsItWasGiven)
{
    ShelfPanel panel{false};
    auto *layout = new QVBoxLayout(&panel);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget;
    layout->addWidget(content);
    panel.setGeometry(300, 200, 250, 290);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    panel.setShownRange(std::pair<int, int>(0, 1920));

    const QRect partlyOut(-100, 200, 250, 290);
    const QRect retracted(-236, 200, 250, 290);
    const QRect sliver(0, 200, 14, 290);
    // Every report is heard: Qt would drop one followed by another for the same window.
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    const auto compressAgain = qScopeGuard([] { QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents); });
    ResizesSeen seen(*panel.windowHandle());
    panel.setPlacedGeometry(partlyOut);
    panel.setPlacedGeometry(retracted);
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.widths.endsWith(sliver.width()); }, 5000))
        << "no report of the sliver: " << qPrintable(QDebug::toString(seen.widths));
    ASSERT_EQ(serverGeometry(panel), sliver);

    // The report of the step that showed 150 points of the shelf comes late, then the sliver's.
    reportGeometry(panel, QRect(0, 200, 150, 290));
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.widths.endsWith(150); }, 5000))
        << "the report never came: " << qPrintable(QDebug::toString(seen.widths));
    EXPECT_TRUE(panel.isCut());
    EXPECT_EQ(panel.placedGeometry(), retracted);
    EXPECT_EQ(content->geometry(), QRect(-236, 0, 250, 290)) << "the content stays the whole shelf";
    reportGeometry(panel, sliver);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.geometry() == sliver; }, 5000))
        << qPrintable(QDebug::toString(seen.widths));
    EXPECT_EQ(panel.placedGeometry(), retracted);
    EXPECT_EQ(serverGeometry(panel), sliver) << "the window was asked for nothing else";

    // Out again under the pointer: whole, at the frame's full width.
    const QRect out(4, 200, 250, 290);
    panel.setPlacedGeometry(QRect(-60, 200, 250, 290));
    panel.setPlacedGeometry(out);
    EXPECT_FALSE(panel.isCut());
    ASSERT_TRUE(QTest::qWaitFor([&] { return serverGeometry(panel) == out && panel.geometry() == out; }, 5000))
        << "the server has " << qPrintable(QDebug::toString(serverGeometry(panel))) << ", Qt "
        << qPrintable(QDebug::toString(panel.geometry()));
    EXPECT_EQ(content->geometry(), QRect(0, 0, 250, 290)) << "laid out for the whole window again";
}
