/*
 * Checks the grid of quick actions shown during a drag and the trigger capsule that leads to it.
 * The geometry comes from QuickActionGrid, and the tests hold the widgets to it: what is drawn,
 * what hitTest reports and where a drop lands must agree. Hover is set on the view model with
 * setDragActionHover, and the view answers with a highlight that eases between 0 and 1, read
 * either as a level under a stepped clock or as pixel colours in real time. Settings must be in
 * place before the view is made, which showGrid takes care of.
 */
#include "ShelfViews/DragActionsView.h"
#include "ShelfViews/QuickActionTrigger.h"

#include "Pondry/Shelves/ShelfViewModelTestFixture.h"
#include "Pondry/ShelfViews/SteppedAnimationClock.h"
#include "ShelfViews/DesktopAnimationSetting.h"

#include <QTest>

using namespace pondry;
using namespace pondry::test;

namespace {

using Hit = QuickActionGrid::Hit;

// A device sync whose title depends on a name that tests can set. An empty name gives the general
// title, any other is appended to "Send to ".
class OneDevice final : public DeviceSyncInterface
{
public:
    QString name;
    void configure() override {}
    QString sendTitle() const override
    {
        return name.isEmpty() ? QStringLiteral("Send to Device") : QStringLiteral("Send to ") + name;
    }
};

class DragActionsViewTest : public ShelfViewModelTest
{
protected:
    // Writes the configured actions first, then opens a one-file shelf and builds the view on its
    // view model. The caller owns the view and has to keep it in scope while it tests; the 320 by
    // 300 default is the size that the expected grids are computed for.
    std::unique_ptr<DragActionsView> showGrid(const QStringList &quickActions, QSize size = {320, 300})
    {
        editSettings([&](AppSettings &s) { s.quickActions = quickActions; });
        open({fileItem("a.txt")});
        auto view = std::make_unique<DragActionsView>(*vm);
        view->resize(size);
        view->show();
        return view;
    }
};

TEST_F(DragActionsViewTest, CellsFollowTheResolvedQuickActionsAndHitWhereDrawn)
{
    struct Case
    {
        const char *name;
        QStringList configured;
        QList<ActionID> cells;
    };
    // The configured ids are resolved in order: an unknown id and a repeat are dropped without
    // leaving a gap, so four ids become two cells. Nine valid ids are cut after the eighth, which
    // loses "file.move-to".
    const QList<Case> cases{
        {"three", {"copy", "compress", "reveal"}, {ActionID::copy, ActionID::compress, ActionID::reveal}},
        {"unknown and repeated skipped",
         {"copy", "no.such", "copy", "compress"},
         {ActionID::copy, ActionID::compress}},
        {"nine, cut to eight",
         {"copy", "compress", "reveal", "open", "mail", "rename", "copy.paths", "file.copy-to", "file.move-to"},
         {ActionID::copy, ActionID::compress, ActionID::reveal, ActionID::open, ActionID::mail, ActionID::rename,
          ActionID::copyPaths, ActionID::copyToFolder}},
        {"none", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto view = showGrid(c.configured);
        const QuickActionGrid grid = view->grid();
        // The expected grid is computed from the size and the number of resolved actions, not of
        // configured ones.
        EXPECT_EQ(grid, QuickActionGrid(QSizeF(320, 300), c.cells.size()));
        ASSERT_EQ(grid.cells.size(), c.cells.size());
        for (qsizetype i = 0; i < c.cells.size(); ++i) {
            // Maps the centre of each drawn cell back through hitTest and actionAt, so a shift
            // between drawing and hit testing shows up as a wrong index or action.
            const QPointF centre = grid.cells[i].toRect().center();
            EXPECT_EQ(view->hitTest(centre), Hit::action(int(i)));
            EXPECT_EQ(view->actionAt(centre), c.cells[i]);
        }
        // The keep bar is a target of its own with no action behind it. This also runs for the
        // case without any cells, where the bar must still be hit.
        EXPECT_EQ(view->hitTest(grid.keep.toRect().center()), Hit::keep());
        EXPECT_EQ(view->actionAt(grid.keep.toRect().center()), std::nullopt);
        vm.reset();
    }
}

TEST_F(DragActionsViewTest, ThreeActionsShareTheFirstRowAndGapsHitNothing)
{
    auto view = showGrid({"copy", "compress", "reveal"});
    const QuickActionGrid grid = view->grid();
    ASSERT_EQ(grid.cells.size(), 3);
    for (const CodableRect &cell : grid.cells)
        EXPECT_EQ(cell.y, QuickActionGrid::firstRowTop);
    const QRectF first = grid.cells[0].toRect();
    const QRectF second = grid.cells[1].toRect();
    // Halfway between the right edge of the first cell and the left edge of the second, at the
    // height of their centres, so the point is level with the cells but inside neither.
    const QPointF between((first.right() + second.left()) / 2, first.center().y());
    EXPECT_EQ(view->hitTest(between), Hit::none());
    EXPECT_EQ(view->hitTest(QPointF(5, 5)), Hit::none()) << "the strip above the keep bar";

    // The grid is laid out for the view's current size.
    view->resize(500, 400);
    EXPECT_EQ(view->grid(), QuickActionGrid(QSizeF(500, 400), 3));
}

TEST_F(DragActionsViewTest, TheSendCellNamesTheOneDeviceItGoesTo)
{
    OneDevice device;
    ShellServices::shared().deviceSync = &device;
    auto view = showGrid({"copy", "device.send"});
    EXPECT_EQ(view->cellTitle(0), "Copy");
    EXPECT_EQ(view->cellTitle(1), "Send to Device");
    // The name changes without any signal to the view, so the new title can appear just because
    // cellTitle asks the device again on each call.
    device.name = QStringLiteral("Pixel");
    EXPECT_EQ(view->cellTitle(1), "Send to Pixel");
    // Two cells are configured, so index 2 is one past the end and yields an empty title.
    EXPECT_EQ(view->cellTitle(2), "");
}

TEST_F(DragActionsViewTest, TheHoveredCellIsDrawnHighlighted)
{
    auto view = showGrid({"copy", "compress"});
    // The first toRect gives a rectangle in floating point, the second rounds it to whole pixels
    // for reading the image.
    const QRect cell = view->grid().cells[1].toRect().toRect();
    // Samples a point 6 pixels in from the cell's top-left corner. Each call grabs the view anew,
    // so it sees the current state of the highlight.
    const auto centreColour = [&] { return view->grab().toImage().pixelColor(cell.left() + 6, cell.top() + 6); };
    // The warm gradient: far redder than it is blue.
    const auto warm = [](const QColor &c) { return c.red() > 200 && c.blue() < 120; };
    EXPECT_FALSE(warm(centreColour()));
    vm->setDragActionHover(Hit::action(1));
    // The highlight eases in over real time here, so the colour is polled for up to two seconds
    // instead of being read once.
    QTRY_VERIFY_WITH_TIMEOUT(warm(centreColour()), 2000);
    vm->setDragActionHover(Hit::keep());
    QTRY_VERIFY_WITH_TIMEOUT(!warm(centreColour()), 2000);
}

// Regression: a cell the pointer left half-way into its highlight jumped to full before fading.
TEST_F(DragActionsViewTest, EachTargetEasesFromWhereItStoodWhenThePointerMoves)
{
    // Forces motion on, so the test does not depend on the desktop it runs on. The stepped clock
    // then moves the highlight just when step is called, which allows the exact comparisons below.
    DesktopAnimationSetting::shared().setOverride(true);
    SteppedAnimationClock clock;
    auto view = showGrid({"copy", "compress", "reveal"});
    const auto level = [&](const Hit &hit) { return view->highlightLevel(hit); };
    for (const Hit &hit : {Hit::keep(), Hit::action(0), Hit::action(1), Hit::action(2), Hit::none()})
        EXPECT_EQ(level(hit), 0);

    vm->setDragActionHover(Hit::action(0));
    clock.step(40);
    const qreal partway = level(Hit::action(0));
    EXPECT_GT(partway, 0);
    EXPECT_LT(partway, 1);

    // Over to the next cell before the first has come all the way.
    vm->setDragActionHover(Hit::action(1));
    // No time has passed since the level was read, so it must be exactly equal; a highlight that
    // restarted from 0 or 1 on the turn would differ.
    EXPECT_EQ(level(Hit::action(0)), partway) << "no jump on the turn";
    EXPECT_EQ(level(Hit::action(1)), 0);
    clock.step(20);
    EXPECT_LT(level(Hit::action(0)), partway) << "fades from where it stood";
    EXPECT_GT(level(Hit::action(1)), 0);

    // Back again mid-fade: it rises from its current level, and the other turns round too.
    const qreal fading = level(Hit::action(0));
    const qreal rising = level(Hit::action(1));
    vm->setDragActionHover(Hit::action(0));
    EXPECT_EQ(level(Hit::action(0)), fading);
    EXPECT_EQ(level(Hit::action(1)), rising);
    clock.step(20);
    EXPECT_GT(level(Hit::action(0)), fading);
    EXPECT_LT(level(Hit::action(1)), rising);

    // The keep bar takes the same path, and everything settles.
    vm->setDragActionHover(Hit::keep());
    // Far longer than the ease takes, so the bar stands at exactly 1 and the three cells at
    // exactly 0.
    clock.step(500);
    EXPECT_EQ(level(Hit::keep()), 1);
    for (const Hit &hit : {Hit::action(0), Hit::action(1), Hit::action(2)})
        EXPECT_EQ(level(hit), 0);

    // Without motion the highlight moves at once.
    DesktopAnimationSetting::shared().setOverride(false);
    // With motion off no step is needed: both the old and the new target have their final level as
    // soon as the hover is set.
    vm->setDragActionHover(Hit::action(2));
    EXPECT_EQ(level(Hit::action(2)), 1);
    EXPECT_EQ(level(Hit::keep()), 0);
    // The setting is shared by the whole process, so the override is taken back for the tests that
    // follow.
    DesktopAnimationSetting::shared().setOverride(std::nullopt);
}

TEST_F(DragActionsViewTest, TheTriggerSitsOnTheDropZoneOfItsParentAtEverySize)
{
    struct Case
    {
        QSize panel;
        QRectF capsule;
    };
    // The capsule is 40 high, at most 140 wide, centred, and starts 52 above the panel's bottom
    // edge but not above its top. For 250 by 290 that is x = (250 - 140) / 2 = 55 and y = 290 - 52
    // = 238. For 12 by 30 both limits apply: 12 - 20 is negative, so the width is 0 and x is 6,
    // and y is held at 0.
    const QList<Case> cases{
        {{250, 290}, {55, 238, 140, 40}},
        {{150, 290}, {10, 238, 130, 40}}, // narrower than 160: the width less 20
        {{250, 40}, {55, 0, 140, 40}}, // shorter than 52: at the top
        {{12, 30}, {6, 0, 0, 40}},
    };
    open({fileItem("a.txt")});
    QWidget panel;
    panel.resize(cases[0].panel);
    // The panel is the trigger's parent and deletes it at the end of the test, while the fixture's
    // view model still exists.
    auto *trigger = new QuickActionTrigger(*vm, &panel);
    panel.show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.panel.width());
        panel.resize(c.panel);
        EXPECT_EQ(trigger->capsuleRect(), c.capsule);
        EXPECT_EQ(QuickActionGrid::dropZone(QSizeF(c.panel)).toRect(), c.capsule) << "drawn where the drop lands";
        const int m = QuickActionTrigger::glowMargin;
        // The widget is larger than the capsule by the glow margin on all four sides, since a
        // widget cannot paint outside its own rectangle.
        EXPECT_EQ(QRectF(trigger->geometry()), c.capsule.adjusted(-m, -m, m, m)) << "room for the glow";
    }

    panel.resize(250, 290);
    // capsuleRect is in the panel's coordinates but the grabbed image is in the trigger's, hence
    // the mapping. The point lies 8 pixels in from the left end and halfway down the 40-pixel
    // height.
    const QPoint inside = trigger->mapFrom(&panel, trigger->capsuleRect().topLeft().toPoint() + QPoint(8, 20));
    const auto colourAt = [&] { return trigger->grab().toImage().pixelColor(inside); };
    const auto warm = [](const QColor &c) { return c.red() > 200 && c.blue() < 120; };
    EXPECT_FALSE(warm(colourAt()));
    // The state flips at once, while the colour follows with an ease and has to be polled.
    trigger->setHot(true);
    EXPECT_TRUE(trigger->isHot());
    QTRY_VERIFY_WITH_TIMEOUT(warm(colourAt()), 2000);
}

} // namespace
