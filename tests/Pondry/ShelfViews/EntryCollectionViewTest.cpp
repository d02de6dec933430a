/*
 * Exercises the view that draws a shelf's entries as cells or rows. Events are sent to its
 * viewport, and the tests read the results from the view model: selection, preview, open group and
 * performed actions. The view keeps the entries last given to setEntries, so a test that changes
 * the shelf passes them in again before using indexes. Delays run on the fixture's time through
 * advance, animations on a stepped clock. Handlers for drags, menus and group drops are static
 * hooks that tests install and set back to null. Drops are shared between a group's handler and
 * the shelf's, and just one of them has a drag at a time.
 */
#include "Pondry/Shelves/ShelfViewModelTestFixture.h"

#include "DragDrop/GroupDropTarget.h"
#include "ShelfViews/EntryCollectionView.h"
#include "ShelfViews/DesktopAnimationSetting.h"
#include "ShelfViews/ShelfMotion.h"
#include "Pondry/ShelfViews/SteppedAnimationClock.h"
#include "ShelfViews/GroupMenu.h"
#include "ShelfViews/ShelfSymbol.h"
#include "Common/SymbolIcon.h"
#include "ShelfViews/ThumbnailStore.h"
#include "Shelves/ShelfWindowController.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMenu>
#include <QPaintEvent>
#include <QRegion>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QImage>
#include <QTest>
#include <QWheelEvent>

#include <cstdlib>

using namespace pondry;
using namespace pondry::test;

namespace {

// The clicks, hover, badges, drags and menus of a shelf's cells and rows, driven through the
// view with real mouse events.
class EntryCollectionViewTest : public ShelfViewModelTest
{
protected:
    // a, b, c loose; d and e in group "Pair" (entries: a, b, c, Pair).
    void openShelf()
    {
        a = fileItem("a.txt");
        b = fileItem("b.txt");
        c = fileItem("c.txt");
        d = fileItem("d.txt");
        e = fileItem("e.txt");
        open({a, b, c, d, e});
        // Grouping goes through a copy of the library, so a to e remain the items as they were
        // made, before d and e joined the group.
        ShelfLibrary library = model->library();
        library.groupItems({d.id, e.id}, shelfID, groupID, QStringLiteral("Pair"));
        model->setLibrary(library);
        vm->setMode(ShelfViewModel::Mode::detail);
        view = std::make_unique<EntryCollectionView>(*vm, EntryCollectionView::Source::shelf);
        view->resize(380, 400);
        view->show();
        // Hands the entries over explicitly. Changes to the shelf after this point leave the
        // view's indexes as they are until a test does the same again.
        view->setEntries(vm->entries());
        // A failed ASSERT returns from this helper alone; the test that called it carries on.
        ASSERT_EQ(view->entries().size(), 4);
        ASSERT_TRUE(view->entries()[3].isGroup());
    }
    // Requires that entry 3 is a group, as it is after openShelf. It must not be used once the
    // view shows ungrouped entries.
    ItemGroup pair() const { return *view->entries()[3].group(); }
    QWidget *port() const { return view->viewport(); }
    QPoint centre(int index) const { return view->entryRect(index).center(); }
    // Turns a position within the entry, counted from its top-left corner, into viewport
    // coordinates. Badge positions are written this way.
    QPoint at(int index, QPointF local) const
    {
        return view->entryRect(index).topLeft() + local.toPoint();
    }
    // Rests the pointer on the entry until the view model previews it.
    void rest(int index)
    {
        const QPointF pos = centre(index);
        // Built by hand with no button down, because a move with the left button held would belong
        // to a press or a drag.
        QMouseEvent move(QEvent::MouseMove, pos, port()->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(port(), &move);
        advance(ShelfViewModel::peekDelay);
        ASSERT_EQ(vm->peekID(), view->entries()[index].id());
    }

    ShelfItem a, b, c, d, e;
    QUuid groupID = QUuid::createUuid();
    // Refers to the base fixture's view model and is destroyed before it, being a member of the
    // derived class.
    std::unique_ptr<EntryCollectionView> view;
};

TEST_F(EntryCollectionViewTest, ClicksSelectThroughTheViewModelAndOnlyPressesThatStayPutAreClicks)
{
    openShelf();
    QTest::mouseClick(port(), Qt::LeftButton, {}, centre(0));
    EXPECT_EQ(vm->selection(), QSet<QUuid>{a.id});
    QTest::mouseClick(port(), Qt::LeftButton, Qt::ControlModifier, centre(2));
    EXPECT_EQ(vm->selection(), (QSet<QUuid>{a.id, c.id}));
    // The range starts at a, although c was clicked last, and it replaces the selection: b comes
    // in and c drops out.
    QTest::mouseClick(port(), Qt::LeftButton, Qt::ShiftModifier, centre(1));
    EXPECT_EQ(vm->selection(), (QSet<QUuid>{a.id, b.id}));

    // A press that moves 3 points is still a click; one that moves further is a drag.
    QList<QList<ShelfItem>> dragged;
    // The hook is static and captures a local list by reference, so it has to be cleared before
    // this test ends.
    EntryCollectionView::dragOutHandler = [&](ShelfViewModel &, const QList<ShelfItem> &items, QWidget *, QPoint) {
        dragged.append(items);
    };
    const QPoint start = centre(2);
    QTest::mousePress(port(), Qt::LeftButton, {}, start);
    // The event names no button that changed but lists the left one as held, which is how a move
    // during a press looks.
    QMouseEvent move3(QEvent::MouseMove, QPointF(start + QPoint(3, 0)), port()->mapToGlobal(QPointF(start + QPoint(3, 0))),
                      Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(port(), &move3);
    QTest::mouseRelease(port(), Qt::LeftButton, {}, start + QPoint(3, 0));
    // The click selects c alone and so replaces a and b. It also prepares the drag below, where c
    // is a selected item.
    EXPECT_EQ(vm->selection(), QSet<QUuid>{c.id});
    EXPECT_TRUE(dragged.isEmpty());

    QTest::mousePress(port(), Qt::LeftButton, {}, start);
    // The point (3, 1) is about 3.16 away in a straight line, just over the limit of 3, although
    // neither axis alone exceeds it.
    QMouseEvent move4(QEvent::MouseMove, QPointF(start + QPoint(3, 1)), port()->mapToGlobal(QPointF(start + QPoint(3, 1))),
                      Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(port(), &move4);
    QTest::mouseRelease(port(), Qt::LeftButton, {}, start + QPoint(3, 1));
    // One drag for the whole gesture: the release that follows must not start another.
    ASSERT_EQ(dragged.size(), 1);
    EXPECT_EQ(dragged[0], QList<ShelfItem>{c}) << "a selected item drags the action targets, here itself";
    EntryCollectionView::dragOutHandler = nullptr;
}

TEST_F(EntryCollectionViewTest, DragsCarryTheSelectionTheItemAloneOrTheWholeGroup)
{
    openShelf();
    vm->setSelection({a.id, c.id});
    // Entry 0 is part of the selection, so both selected items go along. Entry 1 is not, so it
    // travels alone and the selection is left out of it.
    EXPECT_EQ(view->dragItems(0), (QList<ShelfItem>{a, c}));
    EXPECT_EQ(view->dragItems(1), QList<ShelfItem>{b});
    // The group is compared by ids, since d and e are copies from before they were grouped.
    QList<QUuid> members;
    for (const ShelfItem &item : view->dragItems(3))
        members.append(item.id);
    EXPECT_EQ(members, (QList<QUuid>{d.id, e.id}));
}

TEST_F(EntryCollectionViewTest, RestingPreviewsAndTheBadgesActOnTheItemAloneWithoutAClick)
{
    openShelf();
    vm->setSelection({b.id, c.id});
    rest(0);
    // The badge in the top-left corner of the previewed cell. The action must receive a alone even
    // though b and c are selected.
    QTest::mouseClick(port(), Qt::LeftButton, {}, at(0, {10, 10}));
    ASSERT_EQ(actions.performed.size(), 1);
    EXPECT_EQ(actions.performed[0].action, ActionID::quickLook);
    EXPECT_EQ(actions.performed[0].items, QList<ShelfItem>{a});
    EXPECT_EQ(vm->selection(), (QSet<QUuid>{b.id, c.id})) << "a badge press is no click";

    // The badge in the top-right corner, at x = 102 of 112, takes the item off the shelf. Again it
    // is a that goes and not the selection.
    QTest::mouseClick(port(), Qt::LeftButton, {}, at(0, {112 - 10, 10}));
    EXPECT_EQ(shelfItemIDs(), (QList<QUuid>{b.id, c.id, d.id, e.id}));

    // Leaving ends the preview; moving over with a button held starts none.
    view->setEntries(vm->entries());
    rest(1);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(port(), &leave);
    EXPECT_EQ(vm->peekID(), std::nullopt);
}

// The wheel moves the cells under a pointer that stays put: the lifted cell and the peek bar
// follow what is under it now, not what was under it before the scroll.
TEST_F(EntryCollectionViewTest, ScrollingUnderARestingPointerMovesTheHoverToWhatIsNowUnderIt)
{
    openShelf();
    // Four cells of 112 need 448 pixels, more than the width of 380, so there are at least two
    // rows. Those take 224 pixels or more and do not fit into a height of 150.
    view->resize(380, 150);
    QCoreApplication::processEvents();
    ASSERT_GT(view->verticalScrollBar()->maximum(), 0) << "the view must scroll for this test";
    rest(0);
    // Kept as a fixed point, because after scrolling the centre of entry 0 is somewhere else while
    // the pointer is not.
    const QPoint pointer = centre(0);

    // An angle of -360 is three notches of an ordinary wheel, downwards. No mouse move is sent, so
    // the view has to redo the hit test on its own.
    QWheelEvent wheel(QPointF(pointer), port()->mapToGlobal(QPointF(pointer)), QPoint(), QPoint(0, -360), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(port(), &wheel);
    ASSERT_GT(view->verticalScrollBar()->value(), 0);
    // May be negative when the pointer ends up over a gap; the checks below then expect no preview
    // at all.
    const int now = view->entryAt(pointer);
    ASSERT_NE(now, 0);
    // Checked before any time passes: the old preview must go at once, while the new one waits for
    // the usual delay.
    EXPECT_NE(vm->peekID(), std::optional<QUuid>(a.id)) << "the cell that scrolled away is still lifted";
    advance(ShelfViewModel::peekDelay);
    EXPECT_EQ(vm->peekID(), now >= 0 ? std::optional<QUuid>(view->entries()[now].id()) : std::nullopt);

    // A new layout under the same pointer is hit-tested again too.
    vm->setLayout(ShelfViewModel::Layout::list);
    // A row previewed after the switch has to wait out the delay too, so time is moved on before
    // the check.
    advance(ShelfViewModel::peekDelay);
    const int listed = view->entryAt(pointer);
    EXPECT_EQ(vm->peekID(), listed >= 0 ? std::optional<QUuid>(view->entries()[listed].id()) : std::nullopt);
}

// The style's classic bar had arrow buttons, and the panel's rounded corner cut off the lower
// one. The bar is slim, has no buttons, ends above the corner and shows in either palette.
TEST_F(EntryCollectionViewTest, TheScrollBarIsSlimWithoutButtonsAndShowsInBothPalettes)
{
    openShelf();
    view->resize(380, 150);
    QCoreApplication::processEvents();
    QScrollBar *bar = view->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_LE(bar->width(), EntryCollectionView::scrollBarWidth);

    // Filled in by hand because the scroll bar's own initStyleOption is protected. The range, page
    // step and value are needed for the style to place the slider.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.pageStep = bar->pageStep();
    option.sliderPosition = option.sliderValue = bar->value();
    // Asks the style for the rectangle of one part, in the bar's own coordinates.
    const auto part = [&](QStyle::SubControl control) {
        return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, control, bar);
    };
    // A missing button has an empty rectangle, whose height may be zero or below, hence the
    // comparison with <= instead of ==.
    EXPECT_LE(part(QStyle::SC_ScrollBarAddLine).height(), 0);
    EXPECT_LE(part(QStyle::SC_ScrollBarSubLine).height(), 0);
    // The groove has to end at least 14 pixels above the bottom of the bar.
    EXPECT_LE(part(QStyle::SC_ScrollBarGroove).bottom(), bar->height() - 14) << "the corner would cut the bar";

    for (const bool darkPalette : {false, true}) {
        SCOPED_TRACE(darkPalette ? "dark" : "light");
        QPalette palette;
        // The handle must contrast with the window colour of whichever palette is set, so both a
        // light and a dark pair are tried.
        palette.setColor(QPalette::Window, darkPalette ? QColor(0x2A2A2A) : QColor(0xECECEC));
        palette.setColor(QPalette::WindowText, darkPalette ? QColor(0xF0F0F0) : QColor(0x1E1E1E));
        view->setPalette(palette);
        QCoreApplication::processEvents();
        QImage image(bar->size(), QImage::Format_ARGB32_Premultiplied);
        // The image starts out in the window colour, because the render call below is told not to
        // draw the background. A translucent handle is thus blended as it would be on screen.
        image.fill(palette.color(QPalette::Window));
        bar->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QColor handle = image.pixelColor(part(QStyle::SC_ScrollBarSlider).center());
        // Lightness runs from 0 to 255. The difference is taken without its sign, as the handle is
        // darker than a light window and lighter than a dark one.
        EXPECT_GE(std::abs(handle.lightness() - palette.color(QPalette::Window).lightness()), 40)
            << handle.name().toStdString();
    }
}

// The previewed cell grows to 1.06 with its badges on an ease-out of 0.2 s and the one before
// shrinks back the same way; under reduced motion both happen at once.
TEST_F(EntryCollectionViewTest, TheHoverLiftEasesInAndOutUnlessTheDesktopAsksForNoMotion)
{
    openShelf();
    DesktopAnimationSetting::shared().setOverride(true);
    SteppedAnimationClock clock;
    // Sets the preview directly on the view model, so no pointer or delay is involved.
    vm->setPeekID(a.id);
    clock.step(0);
    clock.step(100);
    const qreal half = view->liftOf(a.id);
    // After 100 of 200 ms a linear ease would stand at 0.5 and an ease-out is ahead of it. The
    // wide bounds do not tie the test to one exact curve.
    EXPECT_GT(half, 0.3);
    EXPECT_LT(half, 1.0);
    // Brings the total to 250 ms, past the end, so the lift must be exactly 1 and not merely close
    // to it.
    clock.step(150);
    EXPECT_EQ(view->liftOf(a.id), 1.0);

    vm->setPeekID(b.id);
    clock.step(0);
    clock.step(60);
    // Both eases run side by side: 60 ms after the change a is still on its way down while b is
    // already rising.
    EXPECT_GT(view->liftOf(a.id), 0.0) << "the cell before settles back, not at once";
    EXPECT_LT(view->liftOf(a.id), 1.0);
    EXPECT_GT(view->liftOf(b.id), 0.0);
    clock.step(200);
    EXPECT_EQ(view->liftOf(a.id), 0.0);
    EXPECT_EQ(view->liftOf(b.id), 1.0);
    view->grab(); // painting a half-lifted cell and group

    DesktopAnimationSetting::shared().setOverride(false);
    // With motion off both lifts are final without a step. The preview now goes to the group,
    // which shows that groups are lifted by the same means.
    vm->setPeekID(groupID);
    EXPECT_EQ(view->liftOf(b.id), 0.0);
    EXPECT_EQ(view->liftOf(groupID), 1.0);
    // Gives the decision back to the desktop, since the override is shared by the tests in this
    // process.
    DesktopAnimationSetting::shared().setOverride(std::nullopt);
}

// A layout switch asked for through the shelves' motion moves each cell from its grid place to
// its row on the spring; a resize or a switch under reduced motion puts them there at once.
TEST_F(EntryCollectionViewTest, ALayoutSwitchMovesTheCellsToTheirNewPlacesOnTheSpring)
{
    openShelf();
    DesktopAnimationSetting::shared().setOverride(true);
    SteppedAnimationClock clock;
    // Remembers where each cell is drawn before the switch. shownRect is the place on screen
    // during a move, whereas entryRect already gives the destination.
    QList<QRectF> grid;
    for (int i = 0; i < view->entries().size(); ++i)
        grid.append(view->shownRect(i));
    // The change has to happen inside this call; the same setLayout outside of it puts the cells
    // in place at once, as tested further down.
    ShelfMotion::animate([&] { vm->setLayout(ShelfViewModel::Layout::list); });
    clock.step(0);
    clock.step(60);
    ASSERT_TRUE(view->isMoving());
    // shownRect is fractional and entryRect whole, so the two can be compared once each side is
    // rounded.
    const auto rounded = [](const QRectF &r) { return QRect(qRound(r.x()), qRound(r.y()), qRound(r.width()), qRound(r.height())); };
    // entryRect is relative to the viewport and shownRect to the scrolled content, so the scroll
    // offset is added back.
    const QRect listed = view->entryRect(2).translated(0, view->verticalScrollBar()->value());
    const QRectF between = view->shownRect(2);
    EXPECT_NE(between, grid[2]);
    EXPECT_NE(rounded(between), listed);
    EXPECT_GT(between.width(), grid[2].width()) << "a row is wider than a cell: it grows on its way";
    view->grab();
    // A full spring duration on top of the 60 ms already gone, so the move must have ended and the
    // cell must be exactly in its row.
    clock.step(ShelfMotion::springDurationMs());
    EXPECT_FALSE(view->isMoving());
    EXPECT_EQ(rounded(view->shownRect(2)), listed);

    vm->setLayout(ShelfViewModel::Layout::grid);
    EXPECT_FALSE(view->isMoving()) << "only changes made through the shelves' motion move";
    DesktopAnimationSetting::shared().setOverride(false);
    ShelfMotion::animate([&] { vm->setLayout(ShelfViewModel::Layout::list); });
    EXPECT_FALSE(view->isMoving());
    DesktopAnimationSetting::shared().setOverride(std::nullopt);
}

TEST_F(EntryCollectionViewTest, AMissingItemsBadgeLocatesAndTheStateComesFromTheViewModelsCheck)
{
    openShelf();
    // The preview is needed first, as the badges belong to the previewed cell.
    rest(1);
    EXPECT_EQ(view->zonesOf(1).first().action, EntryZone::Action::quickLook);
    // Gone from disk but not yet found so by the check: still drawn as present.
    QFile::remove(b.url.toLocalFile());
    EXPECT_EQ(view->zonesOf(1).first().action, EntryZone::Action::quickLook);
    // The check of the files comes due and marks b as missing. The same first badge then changes
    // its action from quick look to locate.
    advance(ShelfViewModel::missingFileInterval);
    ASSERT_TRUE(vm->missingItems().contains(b.id));
    EXPECT_EQ(view->zonesOf(1).first().action, EntryZone::Action::locate);
    // The queued answer holds no file, so the test ends with the question having been asked once.
    dialogs->locateAnswers = {std::nullopt};
    QTest::mouseClick(port(), Qt::LeftButton, {}, at(1, {10, 10}));
    EXPECT_EQ(dialogs->locateCalls.size(), 1);
}

TEST_F(EntryCollectionViewTest, GroupsOpenOnAnyClickAndTheirPillSpreadsThem)
{
    openShelf();
    rest(3);
    // The point is clear of the badges and the pill. Even with Ctrl held a group opens instead of
    // joining the selection, and the preview is cleared with it.
    QTest::mouseClick(port(), Qt::LeftButton, Qt::ControlModifier, at(3, {20, 40}));
    EXPECT_EQ(vm->openGroup(), groupID);
    EXPECT_EQ(vm->peekID(), std::nullopt);
    EXPECT_TRUE(vm->selection().isEmpty());

    vm->setOpenGroup(std::nullopt);
    view->setEntries(vm->entries());
    rest(3);
    // The pill sits at the bottom centre: x = 112 / 2 = 56 and 12 pixels above the lower edge.
    QTest::mouseClick(port(), Qt::LeftButton, {}, at(3, {56, 112 - 12}));
    // Spreading dissolves the group, so three loose items and one group become five loose items.
    EXPECT_EQ(vm->entries().size(), 5) << "spread";
    EXPECT_EQ(vm->openGroup(), std::nullopt);

    // In the list, the right-most 90 points of a previewed group row spread it; elsewhere opens.
    ShelfLibrary library = model->library();
    // The group is gone after the spread, so it is made again with the same id before the list is
    // tested.
    library.groupItems({d.id, e.id}, shelfID, groupID, QStringLiteral("Pair"));
    model->setLibrary(library);
    vm->setLayout(ShelfViewModel::Layout::list);
    view->setEntries(vm->entries());
    rest(3);
    const QRect row = view->entryRect(3);
    EXPECT_EQ(row.height(), 37);
    // QRect::right is the last pixel inside the row, so 89 to its left is the 90th pixel from the
    // edge, the outermost one that still spreads.
    QTest::mouseClick(port(), Qt::LeftButton, {}, QPoint(row.right() - 89, row.center().y()));
    EXPECT_EQ(vm->entries().size(), 5);
}

TEST_F(EntryCollectionViewTest, MenusSelectTheItemAndActOnTheTargetsOrTheGroupsMembers)
{
    openShelf();
    QList<QList<ShelfItem>> asked;
    // Notes which items each menu was asked for and supplies one recognisable entry. The hook
    // refers to a local list and is cleared at the end of the test.
    ShelfWindowController::contextMenuBuilder = [&](ShelfViewModel &, const QList<ShelfItem> &items, QWidget *parent) {
        asked.append(items);
        auto *menu = new QMenu(parent);
        SymbolIcon::apply(menu->addAction(QStringLiteral("Copy")), QStringLiteral("doc.on.doc"));
        return menu;
    };
    vm->setSelection({a.id, c.id});
    QContextMenuEvent request(QContextMenuEvent::Mouse, centre(1), port()->mapToGlobal(centre(1)));
    QCoreApplication::sendEvent(port(), &request);
    // A menu asked for on an item outside the selection selects that item alone, so the menu acts
    // on what was clicked.
    EXPECT_EQ(vm->selection(), QSet<QUuid>{b.id});
    EXPECT_EQ(asked.value(0), QList<ShelfItem>{b});
    std::unique_ptr<QMenu> menu;
    vm->setSelection({a.id, c.id});
    // The caller owns the menu that menuFor returns, and each reset deletes the one before. Entry
    // 2 is c, which is selected, so both selected items are the targets.
    menu.reset(view->menuFor(2));
    EXPECT_EQ(asked.value(1), (QList<ShelfItem>{a, c}));

    // Sets up a preview of a, so that the end of the test can tell whether opening the group from
    // its menu disturbs it.
    rest(0);
    menu.reset(view->menuFor(3));
    EXPECT_EQ(asked.value(2), pair().items);
    QStringList titles;
    for (QAction *action : menu->actions())
        titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    // The group's own three entries come first, then a separator, then whatever the builder
    // supplied for the members.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Open Group"), QStringLiteral("Spread Out"),
                                   QStringLiteral("Rename Group…"), QStringLiteral("-"), QStringLiteral("Copy")}));
    EXPECT_EQ(GroupMenu::targets().size(), 3u);
    // Every entry shows the shelf's own drawing of its symbol, theme or none.
    const QColor ink = QGuiApplication::palette().color(QPalette::WindowText);
    // Index 3 is the separator and has no icon, so it is left out.
    const QList<std::pair<int, QString>> symbols{{0, "folder"}, {1, "arrow.left.and.right"}, {2, "pencil"}, {4, "doc.on.doc"}};
    for (const auto &[index, symbol] : symbols) {
        SCOPED_TRACE(symbol.toStdString());
        // Both images are brought to the same format, so that a difference in format cannot be
        // mistaken for one in the drawing.
        EXPECT_EQ(menu->actions()[index]->icon().pixmap(16).toImage().convertToFormat(QImage::Format_ARGB32),
                  ShelfSymbol::pixmap(symbol, 16, ink).toImage().convertToFormat(QImage::Format_ARGB32));
    }

    // Opening from the menu leaves the preview as it was; a click on the group clears it.
    menu->actions()[0]->trigger();
    EXPECT_EQ(vm->openGroup(), groupID);
    EXPECT_EQ(vm->peekID(), a.id);

    vm->setOpenGroup(std::nullopt);
    // The answer is queued before the menu entry is triggered, since the rename asks for it at
    // that moment.
    dialogs->renameAnswers = {QStringLiteral("Both")};
    menu.reset(GroupMenu::menu(*vm, pair()));
    menu->actions()[2]->trigger();
    EXPECT_EQ(vm->groupName(groupID), QStringLiteral("Both"));
    // Comes last because it dissolves the group; the rename above still needs it.
    menu->actions()[1]->trigger();
    EXPECT_EQ(vm->entries().size(), 5);
    ShelfWindowController::contextMenuBuilder = nullptr;
}

// Records the regions the viewport is asked to paint.
class PaintRecorder : public QObject
{
public:
    QRegion painted;
    // Returning false lets the event go on to the viewport, so the recorder watches the painting
    // without preventing it.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

TEST_F(EntryCollectionViewTest, AnArrivingThumbnailRepaintsOnlyTheCellsThatShowIt)
{
    openShelf();
    // Paints once and then works off what is still pending, so that no leftover repaint is
    // recorded as an effect of the thumbnail.
    view->grab();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    PaintRecorder recorder;
    port()->installEventFilter(&recorder);
    // The signal is sent by hand with no image loaded. The key consists of path and size, so the
    // size must be the one a 112-pixel cell uses, 112 × 0.66 = 73.92, or the view would take it
    // for another picture.
    emit ThumbnailStore::shared().imageArrived(ThumbnailStore::key(b.url.toLocalFile(), 112 * 0.66));
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.painted.contains(centre(1)));
    EXPECT_FALSE(recorder.painted.contains(centre(0)));
    EXPECT_FALSE(recorder.painted.contains(centre(2)));

    recorder.painted = {};
    emit ThumbnailStore::shared().imageArrived(QStringLiteral("/elsewhere/x.png#73"));
    QCoreApplication::processEvents();
    // An image that no entry shows must not cause any painting at all.
    EXPECT_TRUE(recorder.painted.isEmpty());
}

// Stands for the shelf's own drop handling around the cells: takes every drag and notes what
// reached it.
class ShelfDropRecorder final : public ShelfDropHandler
{
public:
    QStringList events;
    QPoint lastPos;

    void dragEnter(QDragEnterEvent *event) override { note("enter", event); }
    void dragMove(QDragMoveEvent *event) override { note("move", event); }
    void dragLeave() override { events.append(QStringLiteral("leave")); }
    void drop(QDropEvent *event) override { note("drop", event); }

private:
    // One function serves the three kinds of event, since Qt's drag enter and drag move events
    // derive from QDropEvent. Accepting with the copy action is what send later looks for.
    void note(const char *what, QDropEvent *event)
    {
        events.append(QString::fromLatin1(what));
        lastPos = event->position().toPoint();
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
};

class EntryCollectionViewDropTest : public EntryCollectionViewTest
{
protected:
    void SetUp() override
    {
        // Installed before openShelf builds the view, because the view of a fixture without a
        // factory does not accept drops.
        EntryCollectionView::groupDropHandlerFactory = [](ShelfViewModel &vm, GroupDropHandler::Callbacks callbacks) {
            return std::unique_ptr<GroupDropHandler>(
                std::make_unique<GroupDropTarget>(vm, vm.scheduler(), std::move(callbacks)));
        };
        openShelf();
        panel.resize(380, 460);
        view->setParent(&panel);
        // The cells start 40 pixels below the panel's top, so a position passed on without mapping
        // it to the panel would be wrong by that amount.
        view->move(0, offset);
        view->setShelfDropHandler(&shelfView, &panel);
        panel.show();
        incoming = fileItem(QStringLiteral("incoming.txt"));
        importer.result = {incoming};
        drag.setUrls({incoming.url});
    }
    void TearDown() override
    {
        // The view has become a child of the panel but is still owned by the unique_ptr. The panel
        // is destroyed before that pointer, so without this line both would delete the view.
        view.reset();
        EntryCollectionView::groupDropHandlerFactory = nullptr;
    }

    // Delivers a drag event to the cells' viewport as the window would; true when it is taken.
    bool send(QEvent::Type type, QPoint pos)
    {
        std::unique_ptr<QDropEvent> event;
        if (type == QEvent::DragEnter)
            event = std::make_unique<QDragEnterEvent>(pos, Qt::CopyAction | Qt::MoveAction, &drag, Qt::LeftButton,
                                                      Qt::NoModifier);
        else if (type == QEvent::DragMove)
            event = std::make_unique<QDragMoveEvent>(pos, Qt::CopyAction | Qt::MoveAction, &drag, Qt::LeftButton,
                                                     Qt::NoModifier);
        else
            event = std::make_unique<QDropEvent>(pos, Qt::CopyAction | Qt::MoveAction, &drag, Qt::LeftButton,
                                                 Qt::NoModifier);
        QCoreApplication::sendEvent(port(), event.get());
        // Accepted alone is not enough: of the offered copy and move, the receiver must also have
        // chosen copy.
        return event->isAccepted() && event->dropAction() == Qt::CopyAction;
    }
    void leave()
    {
        QDragLeaveEvent event;
        QCoreApplication::sendEvent(port(), &event);
    }

    static constexpr int offset = 40;
    QWidget panel;
    ShelfDropRecorder shelfView;
    QMimeData drag;
    ShelfItem incoming;
};

TEST_F(EntryCollectionViewDropTest, AGroupTakesTheDragOverItAndTheShelfEverythingElse)
{
    ASSERT_TRUE(port()->acceptDrops());
    EXPECT_TRUE(send(QEvent::DragEnter, centre(0)));
    EXPECT_TRUE(send(QEvent::DragMove, centre(0)));
    // Away from the group each event is passed on one to one, without additions.
    EXPECT_EQ(shelfView.events, (QStringList{"enter", "move"}));
    EXPECT_EQ(shelfView.lastPos, view->viewport()->mapTo(&panel, centre(0))) << "positions are the shelf's own";
    EXPECT_FALSE(vm->groupTarget());

    // Onto the group: the shelf sees the drag leave and the group lights up.
    EXPECT_TRUE(send(QEvent::DragMove, centre(3)));
    EXPECT_EQ(shelfView.events.constLast(), QStringLiteral("leave"));
    EXPECT_EQ(vm->groupTarget(), groupID);
    EXPECT_TRUE(send(QEvent::DragMove, centre(3) + QPoint(2, 2)));
    // The three so far are enter, move and leave; this move over the group added none.
    EXPECT_EQ(shelfView.events.size(), 3) << "moves over the group stay with it";

    // Back off the group: it goes dark and the shelf has the drag again.
    EXPECT_TRUE(send(QEvent::DragMove, centre(1)));
    EXPECT_FALSE(vm->groupTarget());
    // The shelf had been told that the drag left, so the view sends it an enter of its own before
    // the move. Without it the shelf would get a move for a drag it considers gone.
    EXPECT_EQ(shelfView.events.mid(3), (QStringList{"enter", "move"}));
    // Twice the delay, so a spring that was still running would certainly have opened the group.
    advance(GroupDropTarget::springDelay * 2);
    EXPECT_FALSE(vm->openGroup()) << "leaving the group stopped its spring";

    // A drop on the group imports into it and never reaches the shelf.
    EXPECT_TRUE(send(QEvent::DragMove, centre(3)));
    EXPECT_TRUE(send(QEvent::Drop, centre(3)));
    // Lets the queued work of the import finish before the results are looked at.
    drainEvents();
    EXPECT_FALSE(vm->groupTarget());
    ASSERT_EQ(host.added.size(), 1);
    // The imported item carries the group's id, which shows that it went into the group and not
    // just onto the shelf.
    EXPECT_EQ(host.added.constFirst().constFirst().groupID, groupID);
    EXPECT_FALSE(shelfView.events.contains(QStringLiteral("drop")));

    // Leaving the view altogether from the shelf's part tells the shelf.
    shelfView.events.clear();
    // The list was cleared first, so just this new drag is judged: it enters over a loose item and
    // then leaves the view.
    send(QEvent::DragEnter, centre(0));
    leave();
    EXPECT_EQ(shelfView.events, (QStringList{"enter", "leave"}));
}

TEST_F(EntryCollectionViewDropTest, ARestingDragSpringsTheGroupOpenAndTheUnmovedDropGoesIntoIt)
{
    send(QEvent::DragEnter, centre(3));
    send(QEvent::DragMove, centre(3));
    // The drag began on the group, so the shelf has not heard of it yet. That matters for the
    // order of events at the end.
    EXPECT_TRUE(shelfView.events.isEmpty());
    advance(GroupDropTarget::springDelay);
    EXPECT_EQ(vm->openGroup(), groupID);

    // The open group's members now fill the view; the pointer has not moved.
    view->setEntries(vm->entries());
    ASSERT_FALSE(view->entries()[0].isGroup());
    EXPECT_TRUE(send(QEvent::Drop, centre(0)));
    EXPECT_FALSE(vm->groupTarget());
    // The shelf gets an enter right before the drop, because for it this is the first sign of the
    // drag.
    EXPECT_EQ(shelfView.events, (QStringList{"enter", "drop"})) << "the shelf receives it, into the open group";
}

TEST_F(EntryCollectionViewTest, WithoutGroupDropsOrInAFolderTheCellsLeaveDragsToTheShelf)
{
    // This test uses the plain fixture, which installs no factory, so the viewport refuses drops
    // and Qt offers them to the parent widgets instead.
    openShelf();
    EXPECT_FALSE(port()->acceptDrops());
    // A factory may also return no handler. The view built after this has to treat that like a
    // missing factory.
    EntryCollectionView::groupDropHandlerFactory = [](ShelfViewModel &, GroupDropHandler::Callbacks) {
        return std::unique_ptr<GroupDropHandler>();
    };
    EntryCollectionView folder(*vm, EntryCollectionView::Source::folder);
    EXPECT_FALSE(folder.viewport()->acceptDrops());
    EntryCollectionView::groupDropHandlerFactory = nullptr;
}

} // namespace
