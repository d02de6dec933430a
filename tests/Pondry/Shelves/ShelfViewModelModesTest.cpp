/*
 * Checks how a shelf's view model moves between stack and detail, which panel size it wants in
 * each state, and what going back or tearing down undoes. Changes of mode, drag actions and share
 * state each lead to a resize, which the tests read from the moves recorded by the host. The size
 * comes from a fixed order of rules, while a docked panel is not resized at all. The Alt key is
 * followed through events sent to unrelated objects, so the model has to watch the whole
 * application. goBack() peels off one level of state per call.
 */
#include "Pondry/Shelves/ShelfViewModelTestFixture.h"

#include <QKeyEvent>
#include <QWidget>
#include <QEnterEvent>
#include <QMouseEvent>

using namespace pondry;
using namespace pondry::test;
using Mode = ShelfViewModel::Mode;
using ShareState = ShelfViewModel::ShareState;

namespace {

// Adds nothing to the fixture; the class of its own gives these tests their own suite name.
class ShelfViewModelModes : public ShelfViewModelTest
{};

TEST_F(ShelfViewModelModes, ANewModelStartsAtRest)
{
    open({fileItem("a.txt")});
    EXPECT_EQ(vm->mode(), Mode::stack);
    EXPECT_EQ(vm->layout(), ShelfViewModel::Layout::grid);
    EXPECT_TRUE(vm->share().isIdle());
    EXPECT_FALSE(vm->isBusySharing());
    EXPECT_TRUE(vm->selection().isEmpty());
    EXPECT_TRUE(vm->folderPath().isEmpty());
    EXPECT_TRUE(vm->undoRemoved().isEmpty());
    EXPECT_FALSE(vm->peekID());
    EXPECT_FALSE(vm->openGroup());
    EXPECT_FALSE(vm->lastSpread());
    EXPECT_FALSE(vm->groupTarget());
    EXPECT_FALSE(vm->notification());
    EXPECT_EQ(vm->dragActionHover(), QuickActionGrid::Hit::none());
    // Opening a shelf must not resize its panel.
    EXPECT_TRUE(host.moves.isEmpty());
}

TEST_F(ShelfViewModelModes, LayoutReadsOnlyItsTwoRawValues)
{
    EXPECT_EQ(ShelfViewModel::layoutFromRawValue(u"grid"), ShelfViewModel::Layout::grid);
    EXPECT_EQ(ShelfViewModel::layoutFromRawValue(u"list"), ShelfViewModel::Layout::list);
    // Matching is case-sensitive, and an unknown value gives nullopt instead of falling back to a
    // layout.
    EXPECT_EQ(ShelfViewModel::layoutFromRawValue(u"List"), std::nullopt);
    EXPECT_EQ(ShelfViewModel::rawValue(ShelfViewModel::Layout::list), QStringLiteral("list"));
}

TEST_F(ShelfViewModelModes, AltPressedAndReleasedIsTheOptionKeyOtherModifiersAreNot)
{
    open({});
    // A bare object with no tie to the view model: whatever the model learns from these events, it
    // learns by watching the application.
    QObject receiver;
    const auto send = [&](QEvent::Type type, int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(type, key, modifiers);
        QCoreApplication::sendEvent(&receiver, &event);
    };
    send(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_FALSE(vm->optionKeyDown());
    send(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_TRUE(vm->optionKeyDown());
    // Shift is released while Alt is still held, so the option key must stay down.
    send(QEvent::KeyRelease, Qt::Key_Shift, Qt::AltModifier);
    EXPECT_TRUE(vm->optionKeyDown());
    send(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    EXPECT_FALSE(vm->optionKeyDown());

    vm->tearDown();
    // A second tearDown() must do no harm. After it, even a plain Alt press goes unnoticed.
    vm->tearDown();
    send(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    EXPECT_FALSE(vm->optionKeyDown());
}

TEST_F(ShelfViewModelModes, ThePointersModifiersEndAnAltWhoseReleaseAKeyGrabTook)
{
    open({});
    QWidget widget;
    QKeyEvent altDown(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    QCoreApplication::sendEvent(&widget, &altDown);
    ASSERT_TRUE(vm->optionKeyDown());
    // No release comes: the next pointer event says how things are.
    const QPointF at(5, 5);
    // The modifiers travel in the event itself, so the model can correct its state from them
    // without having seen a key release.
    QMouseEvent moved(QEvent::MouseMove, at, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &moved);
    EXPECT_FALSE(vm->optionKeyDown()) << "a move without Alt";
    QMouseEvent pressedWithAlt(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::AltModifier);
    QCoreApplication::sendEvent(&widget, &pressedWithAlt);
    EXPECT_TRUE(vm->optionKeyDown()) << "a press with Alt";
    // This constructor takes no modifiers, so the event reports none and ends the Alt that the
    // press above turned on.
    QEnterEvent entered(at, at, at);
    QCoreApplication::sendEvent(&widget, &entered);
    EXPECT_FALSE(vm->optionKeyDown()) << "an enter without Alt";
}

TEST_F(ShelfViewModelModes, TornDownModelChecksNoMoreFiles)
{
    const ShelfItem gone = fileItem("gone.txt");
    open({gone});
    // The file is missing before the teardown, so a check that still ran during the ten seconds
    // would have something to report.
    QFile::remove(gone.url.toLocalFile());
    vm->tearDown();
    advance(10s);
    EXPECT_FALSE(vm->notification());
    // Teardown must also leave nothing scheduled on the clock, not just keep quiet.
    EXPECT_EQ(clock->pendingTasks(), 0u);
}

// One row of the size table: the state to set up and the size it should lead to. An empty openSize
// means the shelf has no saved detail size; name is printed when the row fails.
struct SizeCase
{
    const char *name;
    Mode mode;
    bool dragActions;
    ShareState share;
    std::optional<QSizeF> openSize;
    QSizeF expected;
};

// The rows fix the order of the rules. Drag actions win over everything (400 x 310), then share
// options (320 x 470). After that a stack is 250 x 290 when idle and 260 x 300 with an upload
// running, done or failed. Detail is 440 x 480 while an upload runs or when no size is saved, and
// otherwise takes the saved size, capped to the screen: 2000 x 1500 becomes 1440 x 875.
TEST_F(ShelfViewModelModes, PreferredSizeFollowsTheFirstRuleThatApplies)
{
    const ShareState options = ShareState::options(QStringLiteral("link"), {});
    const ShareState running = ShareState::running(QStringLiteral("s3"));
    const ShareState done = ShareState::done(QUrl(QStringLiteral("https://example.com/l")));
    const ShareState failed = ShareState::failed(QStringLiteral("Upload failed"), QStringLiteral("no"));
    const QSizeF saved(500, 600);
    const SizeCase cases[] = {
        {"stack at rest", Mode::stack, false, ShareState::idle(), {}, {250, 290}},
        {"stack, options", Mode::stack, false, options, {}, {320, 470}},
        {"stack, running", Mode::stack, false, running, {}, {260, 300}},
        {"stack, done", Mode::stack, false, done, {}, {260, 300}},
        {"stack, failed", Mode::stack, false, failed, {}, {260, 300}},
        {"stack, grid shown", Mode::stack, true, ShareState::idle(), {}, {400, 310}},
        {"detail at rest", Mode::detail, false, ShareState::idle(), {}, {440, 480}},
        {"detail, options", Mode::detail, false, options, saved, {320, 470}},
        {"detail, running", Mode::detail, false, running, saved, {440, 480}},
        {"detail, done, no saved size", Mode::detail, false, done, {}, {440, 480}},
        // Not busy: the saved detail size counts while a finished or failed upload shows.
        {"detail, done, saved size", Mode::detail, false, done, saved, {500, 600}},
        {"detail, failed, saved size", Mode::detail, false, failed, saved, {500, 600}},
        {"detail, saved size", Mode::detail, false, ShareState::idle(), saved, {500, 600}},
        {"detail, grid shown", Mode::detail, true, options, saved, {400, 310}},
        {"detail, saved size beyond the screen", Mode::detail, false, ShareState::idle(), QSizeF(2000, 1500),
         {1440, 875}},
    };
    open({fileItem("a.txt")});
    // The host is detached while each row's state is set, so the setters run with no panel to
    // resize. It is attached only to read preferredSize(), whose cap depends on the host's screen.
    vm->setHost(nullptr);
    for (const SizeCase &c : cases) {
        // The size is saved as a rectangle; the origin stays at 0, 0 because only width and height
        // matter here.
        editShelf([&](Shelf &s) {
            s.openSize = c.openSize ? std::optional(CodableRect{0, 0, c.openSize->width(), c.openSize->height()})
                                    : std::nullopt;
        });
        vm->setMode(c.mode);
        vm->setDragActions(c.dragActions);
        vm->setShare(c.share);
        vm->setHost(&host);
        EXPECT_EQ(vm->preferredSize(), c.expected) << c.name;
        vm->setHost(nullptr);
    }
}

TEST_F(ShelfViewModelModes, SavedDetailSizeIsCappedAt1440By900WithoutAScreen)
{
    open({fileItem("a.txt")});
    editShelf([](Shelf &s) { s.openSize = CodableRect{0, 0, 2000, 1500}; });
    // With no screen to measure, the cap is a fixed 1440 x 900, and the same holds below with no
    // host at all.
    host.screen.reset();
    vm->setMode(Mode::detail);
    EXPECT_EQ(vm->preferredSize(), QSizeF(1440, 900));
    vm->setHost(nullptr);
    EXPECT_EQ(vm->preferredSize(), QSizeF(1440, 900));
}

TEST_F(ShelfViewModelModes, ResizingKeepsTheTopEdgeUnlessTheScreenMovesIt)
{
    open({fileItem("a.txt")});
    // y grows upwards here, so the top edge is 500 + 290 = 790. Detail is 480 high, which puts the
    // new y at 790 - 480 = 310, and going back to 290 returns it to 500.
    host.frame = QRectF(100, 500, 250, 290); // top edge at 790
    vm->toggleMode();
    ASSERT_EQ(host.moves.size(), 1);
    EXPECT_EQ(host.moves.last(), QRectF(100, 310, 440, 480));
    vm->toggleMode();
    EXPECT_EQ(host.moves.last(), QRectF(100, 500, 250, 290));

    host.clampToScreenFrame = true;
    // The top edge is at 340, so keeping it would give y = 340 - 480 = -140. The host clamps that
    // to 0, and the top edge rises to 480.
    host.frame = QRectF(100, 50, 250, 290);
    vm->toggleMode();
    EXPECT_EQ(host.moves.last(), QRectF(100, 0, 440, 480));
}

TEST_F(ShelfViewModelModes, ModeChangeRuleRunsOnlyOnARealChange)
{
    const ShelfItem a = fileItem("a.txt");
    open({a});
    vm->setSelection({a.id});
    vm->setMode(Mode::detail);
    EXPECT_EQ(host.monitorUpdates, 1);
    EXPECT_EQ(host.moves.size(), 1);
    EXPECT_EQ(vm->selection(), QSet<QUuid>{a.id}) << "entering detail clears nothing";

    // Setting the mode it already has must cause neither a monitor update nor a move, so both
    // counts stay at one.
    vm->setMode(Mode::detail);
    EXPECT_EQ(host.monitorUpdates, 1);
    EXPECT_EQ(host.moves.size(), 1);

    // Open group, peek and folder path belong to detail, so leaving it has to clear all three. The
    // group id is made up: setOpenGroup() keeps it without needing such a group on the shelf.
    vm->setOpenGroup(QUuid::createUuid());
    vm->setPeekID(a.id);
    vm->setFolderPath({QUrl::fromLocalFile(filePath("sub"))});
    vm->setMode(Mode::stack);
    EXPECT_FALSE(vm->openGroup());
    EXPECT_FALSE(vm->peekID());
    EXPECT_TRUE(vm->folderPath().isEmpty());
    EXPECT_EQ(host.monitorUpdates, 2);
    EXPECT_EQ(host.moves.size(), 2);
}

TEST_F(ShelfViewModelModes, AnEmptyShelfCannotEnterDetailButCanLeaveIt)
{
    open({});
    vm->toggleMode();
    EXPECT_EQ(vm->mode(), Mode::stack);
    EXPECT_TRUE(host.moves.isEmpty());
    // setMode() does not apply the check for an empty shelf that toggleMode() does, which is how
    // the test gets into detail in order to leave it.
    vm->setMode(Mode::detail);
    vm->toggleMode();
    EXPECT_EQ(vm->mode(), Mode::stack);
}

TEST_F(ShelfViewModelModes, ADockedPanelKeepsItsSizeUntilUndocked)
{
    open({fileItem("a.txt")});
    // While docked, mode and drag actions still change, but none of the three resizes reaches the
    // host.
    host.docked = DockEdge::left;
    vm->toggleMode();
    vm->setDragActions(true);
    vm->setShare(ShareState::idle());
    EXPECT_EQ(vm->mode(), Mode::detail);
    EXPECT_TRUE(host.moves.isEmpty());

    host.docked.reset();
    // The first resize after undocking uses the state as it now is, so the panel goes straight to
    // the detail size chosen while docked.
    vm->setDragActions(false);
    ASSERT_EQ(host.moves.size(), 1);
    EXPECT_EQ(host.moves.last().size(), QSizeF(440, 480));
}

TEST_F(ShelfViewModelModes, DragActionsResizeOnChangeAndShareOnEveryWrite)
{
    open({fileItem("a.txt")});
    vm->setDragActions(true);
    vm->setDragActions(true);
    // The second setDragActions(true) changes nothing and adds no move. Turning it off adds one
    // and each setShare() adds one, even with an equal state, which makes four in the end.
    EXPECT_EQ(host.moves.size(), 1);
    EXPECT_EQ(host.moves.last().size(), QSizeF(400, 310));
    vm->setDragActions(false);
    vm->setShare(ShareState::idle());
    vm->setShare(ShareState::idle());
    EXPECT_EQ(host.moves.size(), 4);
}

TEST_F(ShelfViewModelModes, EscGoesBackOneLevelAtATime)
{
    const ShelfItem a = fileItem("a.txt");
    const ShelfItem b = fileItem("b.txt");
    open({a, b});
    vm->setMode(Mode::detail);
    vm->setSelection({a.id});
    // Every level is set up at once, so the order in which they disappear is decided by goBack()
    // alone.
    vm->setOpenGroup(QUuid::createUuid());
    vm->setFolderPath({QUrl::fromLocalFile(filePath("one")), QUrl::fromLocalFile(filePath("one/two"))});
    vm->setPeekID(b.id);
    vm->setShare(ShareState::options(QStringLiteral("link"), {}));
    vm->setShowCommandBar(true);

    // done is evaluated after the goBack() for its step. Most steps check that their own level is
    // gone and also that the next one still stands, so a call that cleared two levels would fail.
    struct Step
    {
        const char *what;
        std::function<bool()> done;
    };
    const Step steps[] = {
        {"command bar", [&] { return !vm->showCommandBar() && vm->share().as<ShareState::Options>(); }},
        {"share options", [&] { return vm->share().isIdle() && vm->peekID(); }},
        {"peek", [&] { return !vm->peekID() && vm->folderPath().size() == 2; }},
        {"inner folder", [&] { return vm->folderPath().size() == 1; }},
        {"outer folder", [&] { return vm->folderPath().isEmpty() && vm->openGroup(); }},
        {"open group", [&] { return !vm->openGroup() && !vm->selection().isEmpty(); }},
        {"selection", [&] { return vm->selection().isEmpty() && vm->mode() == Mode::detail; }},
        {"detail", [&] { return vm->mode() == Mode::stack; }},
        {"nothing left", [&] { return vm->mode() == Mode::stack; }},
    };
    // There is one more step than there are levels: the ninth call finds a stack with nothing open
    // and must change nothing, without a beep.
    for (const Step &step : steps) {
        vm->goBack();
        EXPECT_TRUE(step.done()) << step.what;
    }
    EXPECT_EQ(beeps, 0);
}

TEST_F(ShelfViewModelModes, EscLeavesARunningOrFinishedUploadAlone)
{
    open({fileItem("a.txt")});
    for (const ShareState &state : {ShareState::running(QStringLiteral("s3")),
                                    ShareState::done(QUrl(QStringLiteral("https://example.com/x"))),
                                    ShareState::failed(QStringLiteral("Upload failed"), QString())}) {
        // Nothing else is open and the mode is stack, so the share state is all that goBack()
        // could act on. Only the share options count as a level to leave; a running, done or
        // failed upload stays as it was.
        vm->setShare(state);
        vm->goBack();
        EXPECT_EQ(vm->share(), state);
    }
}

} // namespace
