// The window controller with its real panel and view model, headless: the offscreen platform
// takes any geometry, the screens are fake ones and time moves only when the test says.

#include "Pondry/Shelves/FakeScreens.h"

#include "Common/AppModel.h"
#include "Shelves/DropContainerView.h"
#include "Shelves/ShelfActionsInterface.h"
#include "Shelves/ShelfCoordinator.h"
#include "Shelves/ShelfPanel.h"
#include "Shelves/ShelfPlaceholderView.h"
#include "Shelves/ShelfWindowController.h"

#include "support/ManualScheduler.h"
#include "support/TempDataDir.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QLayout>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QLayout>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace pondry;
using namespace pondry::test;
using namespace std::chrono_literals;

// Drives shelf windows through docking, snapping, retracting, key presses, resizing and renaming,
// and checks where each window stands and what the library records. The coordinator makes the
// windows through a factory that hands them the fixture's fake screens, manual clock and button
// state, so a test steers them by changing those members. A test then acts as the program, through
// the coordinator or the controller, or as the user, by moving the panel directly. Frames are in
// coordinates that count y upwards from the bottom, while panel geometry is in Qt's. Changes made
// by the program have to settle before a user's move is imitated, or the two could be confused.
class ShelfWindowControllerTest : public ::testing::Test
{
protected:
    ShelfWindowControllerTest()
    {
        ShelfCoordinator::Environment env;
        env.screens = &screens;
        env.now = [this] { return clock->now(); };
        // Called when the coordinator needs a window, not here. animationMs is copied at that
        // moment, so a test has to set it before opening the shelf.
        env.makeWindow = [this](const QUuid &id, ShelfCoordinator &c) {
            ShelfWindowController::Environment w;
            w.screens = &screens;
            w.scheduler = clock;
            w.animationMs = animationMs;
            // Read afresh at each call, unlike animationMs, so a test can press and release the
            // button while the window exists.
            w.mouseButtonsDown = [this] { return buttonsDown; };
            return std::make_unique<ShelfWindowController>(id, c, w);
        };
        coordinator = std::make_unique<ShelfCoordinator>(*model, env);
    }

    ShelfWindowController *controller(const QUuid &id) const
    {
        // The cast holds because makeWindow builds nothing but ShelfWindowController. A shelf
        // without a window gives null, which the cast leaves null.
        return static_cast<ShelfWindowController *>(coordinator->controller(id));
    }
    const Shelf *shelf(const QUuid &id) const { return model->library().shelf(id); }
    // Reads the library's record, not the window. An unknown shelf and a shelf without a frame
    // both give nullopt, so a test that needs to tell them apart has to look at shelf() itself.
    std::optional<QRectF> savedFrame(const QUuid &id) const
    {
        const Shelf *s = shelf(id);
        return s && s->frame ? std::optional<QRectF>(s->frame->toRect()) : std::nullopt;
    }

    // The file really exists on disk, with the same short content each time. Using a name twice
    // rewrites the file and makes a second item with the same URL.
    ShelfItem item(const QString &name)
    {
        QFile f(files.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write("content");
        f.close();
        return ShelfItem::make(QUrl::fromLocalFile(files.filePath(name)));
    }

    // Edits a copy and hands it back whole, so the change goes through setSettings, as the model's
    // listeners need, and the settings not touched keep their values.
    void changeSettings(const std::function<void(AppSettings &)> &change)
    {
        AppSettings s = model->settings();
        change(s);
        model->setSettings(s);
    }

    // Lets reports arrive and every programmatic change settle.
    void settle()
    {
        QCoreApplication::processEvents();
        // The queued reports are delivered before the clock moves, while the program's change
        // still counts as recent. Advancing first could let its own geometry reports pass for a
        // user's move.
        clock->advance(ProgrammaticMoves::defaultSettle);
        QCoreApplication::processEvents();
    }

    // A move made by someone other than the program: the window manager, or the user's drag.
    void userMove(ShelfWindowController *c, const QRectF &to)
    {
        // Goes to the panel behind the controller's back, which is what makes it look like someone
        // else's move. The clock stays still, so work waiting on a delay has not run when this
        // returns.
        c->panel()->setGeometry(screens.toQt(to).toRect());
        QCoreApplication::processEvents();
    }

    // Opens the shelf where the settings put it, lets that settle, then moves it as a user would,
    // so the returned shelf already has the given frame saved. Without the settle the move could
    // be taken for part of the opening.
    QUuid openAt(const QRectF &frame, const QList<ShelfItem> &items = {})
    {
        const QUuid id = coordinator->newShelf(items);
        settle();
        userMove(controller(id), frame);
        return id;
    }

    // The order of these members matters: the model is built from the data directory and the
    // clock, and the coordinator, declared last, is destroyed first, while the model, screens and
    // flags its windows refer to are still there.
    TempDataDir data;
    QTemporaryDir files;
    std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
    std::unique_ptr<AppModel> model = std::make_unique<AppModel>(data.path(), clock);
    FakeScreens screens;
    bool buttonsDown = false;
    // Frame changes are instant unless a test wants to see them slide.
    int animationMs = 0;
    std::unique_ptr<ShelfCoordinator> coordinator;
};

TEST_F(ShelfWindowControllerTest, ANewShelfOpensWhereTheSettingsPlaceItWithoutSavingThatFrame)
{
    changeSettings([](AppSettings &s) { s.shelfLocation = AppSettings::ShelfLocation::topRight; });
    const QUuid id = coordinator->newShelf({});
    settle();
    ShelfWindowController *c = controller(id);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->panel()->isVisible());
    // The right edge is at 1170 + 250 = 1420, 20 points short of the 1440 wide screen.
    EXPECT_EQ(c->frame(), QRectF(1170, 565, 250, 290));
    // Qt's coordinates count down from the main screen's top.
    EXPECT_EQ(c->panel()->geometry(), QRect(1170, 45, 250, 290));
    EXPECT_FALSE(savedFrame(id));
    auto *placeholder = c->content()->findChild<ShelfPlaceholderView *>();
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->titleText(), "Empty Shelf");
    EXPECT_EQ(placeholder->shownCount(), 0);
    // No settle follows: the placeholder has to show the new items by the time addItems returns.
    ASSERT_TRUE(coordinator->addItems({item("a.txt"), item("b.txt")}, id));
    EXPECT_EQ(placeholder->titleText(), "2 Text Files");
    EXPECT_EQ(placeholder->shownCount(), 2);
}

TEST_F(ShelfWindowControllerTest, ARestoredShelfComesBackAtItsSavedFrameOrDockedAndRetracted)
{
    // A copy: the shelves are prepared here unseen by the model, which gets the result in one step
    // through setLibrary.
    ShelfLibrary library = model->library();
    const QUuid sized = library.newShelf({item("a.txt")}, ShelfSort::dateAdded);
    library.update(sized, [](Shelf &s) { s.frame = CodableRect{300, 200, 600, 500}; });
    const QUuid docked = library.newShelf({item("b.txt")}, ShelfSort::dateAdded);
    library.update(docked, [](Shelf &s) {
        s.frame = CodableRect{600, 300, 250, 290};
        s.dockEdge = DockEdge::right;
    });
    // Closed in the copy, so that the windows checked below come from the calls to open.
    library.closeAll();
    model->setLibrary(library);

    coordinator->open(sized);
    coordinator->open(docked);
    settle();
    EXPECT_EQ(controller(sized)->frame(), QRectF(300, 200, 600, 500));
    EXPECT_EQ(controller(docked)->dockedEdge(), DockEdge::right);
    // Height, size and y come from the saved frame; x comes from the dock edge, 1440 - 14 = 1426,
    // which leaves a 14 point sliver showing.
    EXPECT_EQ(controller(docked)->frame(), QRectF(1426, 300, 250, 290));
    EXPECT_TRUE(controller(docked)->viewModel()->isRetracted());
    // The saved frame is still the floating one, so undocking after a restart has a place to
    // return to.
    EXPECT_EQ(savedFrame(docked), QRectF(600, 300, 250, 290));
}

TEST_F(ShelfWindowControllerTest, DockingRetractsToTheSliverAndExpandingLeavesTheInset)
{
    // The values follow from a 250 wide shelf on a 1440 wide screen. Retracted leaves 14 points
    // showing: 1440 - 14 = 1426 on the right, 14 - 250 = -236 on the left. Expanded leaves a gap
    // of 4: 1440 - 4 - 250 = 1186, or 4.
    struct Case
    {
        DockEdge edge;
        double retractedX;
        double expandedX;
        double sliverX; // where the window itself stands, only the sliver wide
    };
    for (const Case &c : {Case{DockEdge::right, 1426, 1186, 1426}, Case{DockEdge::left, -236, 4, 0}}) {
        const QUuid id = openAt(QRectF(600, 300, 250, 290));
        ShelfWindowController *w = controller(id);
        w->dock(c.edge);
        // Checked before settling: dock writes the edge and the retracted state to the record at
        // once, and the window follows.
        EXPECT_EQ(shelf(id)->dockEdge, c.edge);
        EXPECT_TRUE(shelf(id)->isRetracted);
        settle();
        // frame() tells where the whole shelf would lie, partly off the screen, while the panel's
        // own geometry below is only the visible part.
        EXPECT_EQ(w->frame(), QRectF(c.retractedX, 300, 250, 290));
        EXPECT_TRUE(w->viewModel()->isRetracted());
        // Nothing of the window lies off the screen, for a window manager to pull back; the
        // content keeps its size and place, cut off at the edge.
        EXPECT_EQ(screens.fromQt(QRectF(w->panel()->geometry())), QRectF(c.sliverX, 300, 14, 290));
        QWidget *content = w->panel()->layout()->itemAt(0)->widget();
        // The content is shifted inside the narrow window. On the left that is -236 - 0 = -236, so
        // its last 14 points show; on the right it is 1426 - 1426 = 0, so its first 14 show.
        EXPECT_EQ(content->geometry(), QRect(int(c.retractedX - c.sliverX), 0, 250, 290));
        w->expand();
        settle();
        EXPECT_EQ(w->frame().x(), c.expandedX);
        EXPECT_EQ(w->panel()->geometry().size(), QSize(250, 290));
        EXPECT_EQ(content->geometry(), QRect(0, 0, 250, 290));
        EXPECT_FALSE(w->viewModel()->isRetracted());
        EXPECT_TRUE(shelf(id)->isRetracted) << "the record stays retracted while docked";
        EXPECT_EQ(savedFrame(id), QRectF(600, 300, 250, 290)) << "the edge frames are never saved";
        // Closed so that the next case's shelf starts without a neighbour it could snap to.
        coordinator->close(id, false);
    }
}

TEST_F(ShelfWindowControllerTest, UndockingReturnsToTheFrameFromBeforeTheFirstDocking)
{
    const QUuid id = openAt(QRectF(900, 300, 250, 290));
    ShelfWindowController *w = controller(id);
    // Without an edge the nearer one is chosen: the centre is at 900 + 125 = 1025, right of the
    // screen's middle at 720.
    w->dock(std::nullopt);
    settle();
    EXPECT_EQ(w->dockedEdge(), DockEdge::right) << "its centre lies right of the screen's";
    w->dock(DockEdge::left);
    settle();
    EXPECT_EQ(w->frame().x(), -236);
    // Going from one edge straight to the other must not replace the remembered frame with the
    // docked one at the right edge.
    EXPECT_EQ(w->undockedFrame(), QRectF(900, 300, 250, 290));
    w->expand();
    w->undock();
    settle();
    EXPECT_EQ(w->frame(), QRectF(900, 300, 250, 290));
    EXPECT_FALSE(shelf(id)->dockEdge);
    EXPECT_FALSE(shelf(id)->isRetracted);

    // Undocked while its retract is still pending: it stays where it floated.
    w->dock(std::nullopt);
    w->undock();
    settle();
    EXPECT_EQ(w->frame(), QRectF(900, 300, 250, 290));

    // A spot no longer on any screen is brought back into the visible frame.
    screens.list = {{QStringLiteral("narrow"), QRectF(0, 0, 800, 900), QRectF(0, 0, 800, 875)}};
    w->dock(DockEdge::left);
    settle();
    w->undock();
    settle();
    // x is pulled back to 800 - 250 = 550, and y, which still fits, is kept.
    EXPECT_EQ(w->frame(), QRectF(550, 300, 250, 290));
}

TEST_F(ShelfWindowControllerTest, ADockedShelfShowsOnlyOnItsOwnScreen)
{
    // The second screen lies right of the main one: their shared edge has a screen beyond it.
    screens.list.append({QStringLiteral("second"), QRectF(1440, 0, 1920, 1080), QRectF(1440, 0, 1920, 1050)});
    // The second screen ends at 1440 + 1920 = 3360, so its right edge gives 3360 - 14 = 3346
    // retracted and 3360 - 250 - 4 = 3106 expanded. An edge shared by both screens is refused,
    // since a shelf tucked away there would show on the neighbour.
    const struct
    {
        // Names the case in failure messages; it plays no part in the checks.
        const char *asked;
        QRectF floating;
        // nullopt leaves the choice to the controller, as a nearest edge docking does.
        std::optional<DockEdge> edge;
        DockEdge docked;
        double retractedX;
        double expandedX;
    } cases[] = {
        // Asked for the inner edge, or nearer to it: the second screen's outer edge instead.
        {"left on the second", QRectF(1500, 300, 250, 290), DockEdge::left, DockEdge::right, 3360 - 14, 3360 - 254},
        {"nearer, on the second", QRectF(1500, 300, 250, 290), std::nullopt, DockEdge::right, 3360 - 14, 3360 - 254},
        {"right on the main", QRectF(1100, 300, 250, 290), DockEdge::right, DockEdge::left, -250 + 14, 4},
        // Outer edges stand as asked.
        {"left on the main", QRectF(1100, 300, 250, 290), DockEdge::left, DockEdge::left, -250 + 14, 4},
        {"right on the second", QRectF(1500, 300, 250, 290), DockEdge::right, DockEdge::right, 3360 - 14, 3360 - 254},
    };
    for (const auto &c : cases) {
        const QUuid id = openAt(c.floating);
        ShelfWindowController *w = controller(id);
        w->dock(c.edge);
        settle();
        EXPECT_EQ(w->dockedEdge(), c.docked) << c.asked;
        EXPECT_EQ(w->frame().x(), c.retractedX) << c.asked;
        EXPECT_EQ(w->frame().y(), c.floating.y()) << c.asked << ": y is kept";
        w->expand();
        settle();
        EXPECT_EQ(w->frame().x(), c.expandedX) << c.asked;
        // Even with no delay the retract waits for the scheduler, so the clock has to be advanced
        // by 0 ms for it to run. It must go back to the same edge the docking chose.
        w->scheduleRetract(0);
        clock->advance(0ms);
        settle();
        EXPECT_EQ(w->frame().x(), c.retractedX) << c.asked;
        coordinator->close(id, false);
        settle();
    }
}

// The retract timer looks at where the pointer is, not just at the Leave event, because the gap
// between an expanded shelf and the screen's edge belongs to no shelf window.
TEST_F(ShelfWindowControllerTest, APointerRestingBesideAnExpandedDockedShelfKeepsItOut)
{
    const QUuid id = openAt(QRectF(600, 300, 250, 290));
    ShelfWindowController *w = controller(id);
    w->dock(DockEdge::right);
    settle();
    ASSERT_EQ(w->frame().x(), 1426);
    const QPointF inside(5, 5);
    QEnterEvent enter(inside, inside, inside);
    // sendEvent delivers at once, so the controller has seen the pointer enter before settle runs.
    QCoreApplication::sendEvent(w->content(), &enter);
    settle();
    ASSERT_EQ(w->frame().x(), 1186);

    // In the screen's last points, between the panel and the edge: it stays out.
    screens.pointerAt = QPointF(1438, 400);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(w->content(), &leave);
    // More than one round, because a check that kept the shelf out once and then gave up would
    // still pass the first.
    for (int i = 0; i < 3; ++i) {
        clock->advance(400ms);
        settle();
        EXPECT_EQ(w->frame().x(), 1186) << "retracted under a resting pointer, round " << i;
    }
    // Away from it: it goes.
    screens.pointerAt = QPointF(700, 400);
    clock->advance(400ms);
    settle();
    EXPECT_EQ(w->frame().x(), 1426);
}

TEST_F(ShelfWindowControllerTest, OnlyTheUsersMovesOfAFloatingShelfAreSaved)
{
    const QUuid id = openAt(QRectF(400, 300, 250, 290));
    EXPECT_EQ(savedFrame(id), QRectF(400, 300, 250, 290));
    const QUuid other = openAt(QRectF(900, 300, 250, 290));

    coordinator->arrangeShelves();
    settle();
    // Arranging puts the shelf 16 points from the right edge: 1440 - 16 - 250 = 1174.
    EXPECT_EQ(controller(id)->frame(), QRectF(1174, 569, 250, 290));
    EXPECT_EQ(savedFrame(id), QRectF(400, 300, 250, 290)) << "arranging saves nothing";
    EXPECT_EQ(savedFrame(other), QRectF(900, 300, 250, 290));

    // A resize of a docked panel keeps the floating frame as the shelf's.
    ShelfWindowController *w = controller(id);
    w->dock(DockEdge::right);
    settle();
    // The order a real resize has: press, geometry changes, then the end of the resize.
    w->panel()->userPressed();
    userMove(w, QRectF(1426, 250, 250, 340));
    w->panel()->resizeEnded();
    // The docked panel was resized to 340 high, yet the record keeps the 290 high floating frame;
    // only frame() shows the new size.
    EXPECT_EQ(savedFrame(id), QRectF(400, 300, 250, 290));
    EXPECT_EQ(w->frame(), QRectF(1426, 250, 250, 340));
}

TEST_F(ShelfWindowControllerTest, AShelfDroppedNearAnotherSnapsToTheGap)
{
    const QUuid other = openAt(QRectF(1000, 300, 250, 290));
    ASSERT_TRUE(controller(other));
    const QUuid id = openAt(QRectF(200, 100, 250, 290));
    ShelfWindowController *w = controller(id);

    // Dragged with the button held: saved as it goes, snapped only when let go.
    buttonsDown = true;
    w->panel()->userPressed();
    userMove(w, QRectF(1000 - 5 - 250, 100, 250, 290));
    // Saved as dragged, 1000 - 5 - 250 = 745, leaving a gap of 5 to the other shelf.
    EXPECT_EQ(savedFrame(id), QRectF(745, 100, 250, 290));
    // Released before moveEnded is reported, so that the controller finds no button down when it
    // decides to snap.
    buttonsDown = false;
    w->panel()->moveEnded();
    settle();
    // Snapping widens the gap from 5 to 8 points: 1000 - 8 - 250 = 742. The y of 100 is left as it
    // was.
    EXPECT_EQ(w->frame(), QRectF(1000 - 8 - 250, 100, 250, 290));
    EXPECT_EQ(savedFrame(id), QRectF(742, 100, 250, 290));

    // Moved by the window manager (no button held): snapped at once; far away: left alone.
    userMove(w, QRectF(1000 - 30 - 250, 150, 250, 290));
    settle();
    // A gap of 30 is too wide to snap, so x stays at 1000 - 30 - 250 = 720.
    EXPECT_EQ(w->frame(), QRectF(720, 150, 250, 290));

    // The same 5 point gap that snapped above now stays, and the unsnapped frame is saved.
    changeSettings([](AppSettings &s) { s.snapIntoPlace = false; });
    userMove(w, QRectF(1000 - 5 - 250, 150, 250, 290));
    settle();
    EXPECT_EQ(w->frame(), QRectF(745, 150, 250, 290));
    EXPECT_EQ(savedFrame(id), QRectF(745, 150, 250, 290));
}

TEST_F(ShelfWindowControllerTest, WhileThePanelSlidesItsFrameIsWhereItIsGoing)
{
    // Set before openAt, because each window copies the value when it is made.
    animationMs = 200;
    const QUuid other = openAt(QRectF(1000, 300, 250, 290));
    const QUuid id = openAt(QRectF(200, 100, 250, 290));
    ShelfWindowController *w = controller(id);
    // Runs the event loop for up to 3 seconds of real time until the panel itself stands at the
    // frame; the manual clock is not moved.
    const auto arrives = [&](const QRectF &frame) {
        return QTest::qWaitFor([&] { return w->panel()->geometry() == screens.toQt(frame).toRect(); }, 3000);
    };

    // Let go near the other shelf: the snapped frame is the one saved, while the panel slides.
    w->panel()->userPressed();
    userMove(w, QRectF(1000 - 5 - 250, 100, 250, 290));
    w->panel()->moveEnded();
    const QRectF snapped(1000 - 8 - 250, 100, 250, 290);
    // Already the target, though the panel has not yet arrived. Code that asks for the frame in
    // mid slide must not get a passing position.
    EXPECT_EQ(w->frame(), snapped);
    EXPECT_EQ(savedFrame(id), snapped);
    EXPECT_TRUE(arrives(snapped));
    // Asked again after the slide: the positions in between were not saved as the user's moves.
    EXPECT_EQ(savedFrame(id), snapped);

    // Summoned to the pointer in the stack: moved there and opened into the detail view there,
    // its top edge kept where the move puts it.
    screens.pointerAt = QPointF(400, 500);
    coordinator->summonToMouse(id);
    // The 250 by 290 stack is centred on the pointer, so its left is 400 - 125 = 275 and its top
    // 500 + 145 = 645. The 440 by 480 detail view hangs from that top: 645 - 480 = 165.
    const QRectF detail(400 - 125, 500 + 145 - 480, 440, 480);
    EXPECT_EQ(w->frame(), detail);
    EXPECT_TRUE(arrives(detail)) << "at " << w->panel()->geometry().x() << "," << w->panel()->geometry().y();
    EXPECT_EQ(savedFrame(id), snapped) << "the program's own move is not saved";
    EXPECT_TRUE(controller(other));
}

TEST_F(ShelfWindowControllerTest, ThePointerWakesADockedShelfWhichRetractsAfterItLeaves)
{
    const QUuid id = openAt(QRectF(600, 300, 250, 290));
    ShelfWindowController *w = controller(id);
    w->dock(DockEdge::right);
    settle();
    const QPointF inside(5, 5);
    QEnterEvent enter(inside, inside, inside);
    QCoreApplication::sendEvent(w->content(), &enter);
    settle();
    EXPECT_EQ(w->frame().x(), 1186);

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(w->content(), &leave);
    // One millisecond short of the 400 ms delay, to pin down its length.
    clock->advance(399ms);
    EXPECT_EQ(w->frame().x(), 1186);
    // Back in before the time is up: stays out.
    QCoreApplication::sendEvent(w->content(), &enter);
    // 399 + 10 = 409 ms after the first leave, past its deadline, so entering again must have
    // cancelled that retract.
    clock->advance(10ms);
    EXPECT_EQ(w->frame().x(), 1186);
    QCoreApplication::sendEvent(w->content(), &leave);
    // The second leave starts a full new delay.
    clock->advance(400ms);
    settle();
    EXPECT_EQ(w->frame().x(), 1426);
}

TEST_F(ShelfWindowControllerTest, ADoubleClickOnTheEdgeDoesWhatTheSettingSays)
{
    const QUuid id = openAt(QRectF(400, 300, 250, 290));
    ShelfWindowController *w = controller(id);
    // With the setting at its default a double click docks a floating shelf and undocks a docked
    // one. The centre, 400 + 125 = 525, is left of 720, hence the left edge.
    w->panel()->edgeDoubleClicked();
    EXPECT_EQ(w->dockedEdge(), DockEdge::left);
    w->panel()->edgeDoubleClicked();
    EXPECT_FALSE(w->dockedEdge());

    changeSettings([](AppSettings &s) { s.doubleClickEdge = AppSettings::DoubleClickEdge::retract; });
    // With retract chosen, a floating shelf is docked first; later double clicks switch between
    // expanded and retracted and never undock it.
    w->panel()->edgeDoubleClicked();
    settle();
    EXPECT_EQ(w->frame().x(), -236);
    w->panel()->edgeDoubleClicked();
    settle();
    EXPECT_EQ(w->frame().x(), 4) << "expanded, still docked";
    EXPECT_TRUE(w->dockedEdge());
    // Expanded, as under the pointer: the double click tucks it away again.
    w->panel()->edgeDoubleClicked();
    settle();
    EXPECT_EQ(w->frame().x(), -236);
    EXPECT_TRUE(w->dockedEdge());

    // With none chosen the shelf stays exactly as it was, docked and retracted.
    changeSettings([](AppSettings &s) { s.doubleClickEdge = AppSettings::DoubleClickEdge::none; });
    w->panel()->edgeDoubleClicked();
    settle();
    EXPECT_EQ(w->frame().x(), -236);
}

TEST_F(ShelfWindowControllerTest, TheFirstDropDocksOnceWhenTheSettingAsks)
{
    changeSettings([](AppSettings &s) { s.retractAfterFirstDrop = true; });
    const QUuid id = openAt(QRectF(900, 300, 250, 290));
    ASSERT_TRUE(coordinator->addItems({item("a.txt")}, id));
    ShelfWindowController *w = controller(id);
    EXPECT_EQ(w->dockedEdge(), DockEdge::right);
    w->undock();
    ASSERT_TRUE(coordinator->addItems({item("b.txt")}, id));
    // The second drop lands on a floating shelf with the setting still on, so it is being the
    // first drop that counts, not the setting alone.
    EXPECT_FALSE(w->dockedEdge());
}

// Records the actions keys run; removing hands the items back to the shelf, as the real one does.
class RecordingActions final : public ShelfActionsInterface
{
public:
    // Registers itself as the shared actions object, so it has to exist before the keys are
    // pressed, and two of them at once would replace each other.
    RecordingActions() { setShared(this); }
    // Clears the shared pointer, which would otherwise outlive this object into the next test.
    ~RecordingActions() override { setShared(nullptr); }
    void perform(ActionID action, const QList<ShelfItem> &items, ShelfViewModel &vm) override
    {
        // Noted before the removal below, so the count is that of the items handed over.
        runs.append({action, items.size()});
        if (action == ActionID::remove)
            vm.remove(items);
    }
    // In the order they ran, each with its number of items, so comparing the whole list also shows
    // that nothing else ran.
    QList<std::pair<ActionID, qsizetype>> runs;
};

TEST_F(ShelfWindowControllerTest, KeysRunShelfCommandsAndLeaveOthersAlone)
{
    RecordingActions actions;
    const QUuid id = openAt(QRectF(600, 300, 250, 290), {item("a.txt"), item("b.txt")});
    ShelfWindowController *w = controller(id);
    ShelfViewModel *vm = w->viewModel();
    // Calls the handler directly, without needing keyboard focus. The result tells whether the key
    // was taken; false leaves it for others.
    const auto press = [w](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        return w->handleKey(QKeyEvent(QEvent::KeyPress, key, modifiers));
    };

    EXPECT_TRUE(press(Qt::Key_A, Qt::ControlModifier));
    EXPECT_EQ(vm->selection().size(), 2);
    // Escape undoes one thing at a time: here the selection, and further down the command bar.
    EXPECT_TRUE(press(Qt::Key_Escape, Qt::ControlModifier));
    EXPECT_TRUE(vm->selection().isEmpty()) << "Ctrl+Escape goes back as Escape does";
    EXPECT_TRUE(press(Qt::Key_K, Qt::ControlModifier));
    EXPECT_TRUE(vm->showCommandBar());
    EXPECT_TRUE(press(Qt::Key_Escape));
    EXPECT_FALSE(vm->showCommandBar());
    EXPECT_TRUE(press(Qt::Key_E, Qt::ControlModifier));
    EXPECT_EQ(vm->mode(), ShelfViewModel::Mode::detail);

    // Shift makes another character; Shift and Alt arrows still move the selection.
    EXPECT_FALSE(press(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_FALSE(press(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_EQ(vm->mode(), ShelfViewModel::Mode::detail);
    EXPECT_TRUE(press(Qt::Key_Right, Qt::ShiftModifier));
    // Nothing was selected, so the arrow picks a single item. The runs below, with one item each,
    // depend on it.
    EXPECT_EQ(vm->selection().size(), 1);
    EXPECT_TRUE(press(Qt::Key_Down, Qt::AltModifier));
    EXPECT_FALSE(press(Qt::Key_X));
    EXPECT_FALSE(press(Qt::Key_F5, Qt::ControlModifier));

    // Space previews the selected item, Ctrl+C and Ctrl+V copy and paste.
    EXPECT_TRUE(press(Qt::Key_Space));
    EXPECT_TRUE(press(Qt::Key_C, Qt::ControlModifier));
    EXPECT_TRUE(press(Qt::Key_V, Qt::ControlModifier));
    using Run = std::pair<ActionID, qsizetype>;
    EXPECT_EQ(actions.runs, (QList<Run>{{ActionID::quickLook, 1}, {ActionID::copy, 1}, {ActionID::paste, 1}}));

    // Backspace and Delete both remove, with or without Ctrl.
    EXPECT_TRUE(press(Qt::Key_Backspace, Qt::ControlModifier));
    // One of the two items was selected, so one is left for Ctrl+A and Delete.
    EXPECT_EQ(shelf(id)->items.size(), 1);
    EXPECT_TRUE(press(Qt::Key_A, Qt::ControlModifier));
    EXPECT_TRUE(press(Qt::Key_Delete));
    EXPECT_TRUE(shelf(id)->items.isEmpty());

    // Ctrl+W closes without clearing.
    EXPECT_TRUE(press(Qt::Key_Z, Qt::ControlModifier));
    EXPECT_EQ(shelf(id)->items.size(), 1) << "undo puts the last removal back";
    EXPECT_TRUE(press(Qt::Key_W, Qt::ControlModifier));
    // The coordinator no longer has the window, so w, vm and press are not used from here on.
    EXPECT_FALSE(coordinator->controller(id));
    // An assertion, not an expectation, because first() on an empty list is not allowed.
    ASSERT_FALSE(model->library().recent.isEmpty());
    EXPECT_EQ(model->library().recent.first().id, id);
    EXPECT_EQ(model->library().recent.first().items.size(), 1);
}

TEST_F(ShelfWindowControllerTest, AClickOutsideADetailShelfReturnsItToTheStack)
{
    changeSettings([](AppSettings &s) { s.autoCloseDetailView = true; });
    const QUuid id = openAt(QRectF(600, 300, 250, 290), {item("a.txt")});
    ShelfWindowController *w = controller(id);
    ShelfViewModel *vm = w->viewModel();
    vm->setMode(ShelfViewModel::Mode::detail);
    settle();
    const QRect panel = w->panel()->geometry();
    // The point is in Qt's coordinates, as the panel's geometry is, so neither is converted.
    w->handleOutsideClick(panel.center());
    EXPECT_EQ(vm->mode(), ShelfViewModel::Mode::detail) << "a click inside the panel";
    vm->setShowCustomize(true);
    // Well outside: the panel starts at x 600. The customising view alone keeps the detail view
    // open here, as the same click closes it once that is off.
    w->handleOutsideClick(QPoint(5, 5));
    EXPECT_EQ(vm->mode(), ShelfViewModel::Mode::detail) << "while customising";
    vm->setShowCustomize(false);
    w->handleOutsideClick(QPoint(5, 5));
    EXPECT_EQ(vm->mode(), ShelfViewModel::Mode::stack);
}

TEST_F(ShelfWindowControllerTest, ResizingInDetailModeKeepsTheSizeForTheNextDetailView)
{
    const QUuid id = openAt(QRectF(600, 300, 250, 290), {item("a.txt")});
    ShelfWindowController *w = controller(id);
    w->panel()->userPressed();
    userMove(w, QRectF(600, 300, 300, 320));
    w->panel()->resizeEnded();
    EXPECT_FALSE(shelf(id)->openSize) << "a stack-mode size is not the detail size";
    // The stack-mode resize goes into the saved frame instead.
    EXPECT_EQ(savedFrame(id), QRectF(600, 300, 300, 320));

    w->viewModel()->setMode(ShelfViewModel::Mode::detail);
    settle();
    w->panel()->userPressed();
    // Position and size both change, but openSize takes only the 520 by 600.
    userMove(w, QRectF(500, 200, 520, 600));
    w->panel()->resizeEnded();
    ASSERT_TRUE(shelf(id)->openSize);
    EXPECT_EQ(shelf(id)->openSize->width, 520);
    EXPECT_EQ(shelf(id)->openSize->height, 600);
}

} // namespace

namespace {

// A shelf window is named after its shelf, and follows a rename: the window manager and
// assistive technology read that name.
TEST_F(ShelfWindowControllerTest, TheWindowIsNamedAfterItsShelf)
{
    const QUuid id = coordinator->newShelf({});
    settle();
    ShelfWindowController *c = controller(id);
    ASSERT_TRUE(c);
    // The expected name is asked of the shelf, since it depends on the intelligentNames setting.
    EXPECT_EQ(c->panel()->windowTitle(), shelf(id)->displayName(model->settings().intelligentNames));
    ShelfLibrary library = model->library();
    for (Shelf &s : library.open) {
        if (s.id == id)
            s.customName = QStringLiteral("Tax papers");
    }
    // Renamed through the library as a whole, so the window has to notice the change by itself.
    model->setLibrary(library);
    settle();
    EXPECT_EQ(c->panel()->windowTitle(), "Tax papers");
    // Qt owns the interface it returns, so the test must not delete it.
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(c->panel());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->text(QAccessible::Name), "Tax papers");
}

} // namespace
