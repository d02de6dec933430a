/*
 * Sends made-up mouse, hover and menu events to an ItemInteraction and checks which of its
 * callbacks run. The fixture installs callbacks that record clicks and drags in lists, which a
 * test compares after sending its events. Delivery is synchronous, so nothing waits on real time;
 * the delayed click runs on a clock moved by hand. Zones, hover and menu callbacks are added by
 * the tests that need them.
 */
#include "ShelfViews/ItemInteraction.h"

#include "support/ManualScheduler.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QMenu>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace pondry;

namespace {

struct Click
{
    Qt::KeyboardModifiers modifiers;
    int count;
    // Lets whole lists of clicks be compared, so order and number are checked along with the
    // contents.
    bool operator==(const Click &) const = default;
};

class ItemInteractionTest : public ::testing::Test
{
protected:
    ItemInteractionTest()
    {
        view.resize(100, 100);
        view.onClick = [this](Qt::KeyboardModifiers modifiers, int count) { clicks.append({modifiers, count}); };
        // Reads items when it is called, so a test can still change what a drag would carry after
        // the fixture is built.
        view.dragItems = [this] { return items; };
        view.beginDragOut = [this](const QList<ShelfItem> &dragged, const QPoint &from) {
            drags.append(dragged.size());
            dragFrom = from;
        };
    }

    void mouse(QEvent::Type type, QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Qt keeps the button that caused an event apart from those held during it. A move has no
        // causing button but the left one is held; on release the left one is the cause and is no
        // longer held.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, view.mapToGlobal(at), button, held, modifiers);
        QCoreApplication::sendEvent(&view, &event);
    }
    void click(QPointF at = {50, 50}, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonPress, at, modifiers);
        mouse(QEvent::MouseButtonRelease, at, modifiers);
    }
    // Qt delivers the second press as a double click event in place of a normal press, followed by
    // its own release.
    void doubleClick(QPointF at = {50, 50})
    {
        click(at);
        mouse(QEvent::MouseButtonDblClick, at);
        mouse(QEvent::MouseButtonRelease, at);
    }

    ItemInteraction view;
    QList<ShelfItem> items{ShelfItem(QUuid::createUuid(), QUrl::fromLocalFile("/tmp/a"), std::nullopt, {},
                                     ShelfItem::Origin::file)};
    QList<Click> clicks;
    QList<qsizetype> drags;
    QPoint dragFrom;
};

TEST_F(ItemInteractionTest, APressThatMovesUpToThreePointsIsAClickBeyondItADrag)
{
    struct Case
    {
        QPointF to;
        bool click;
    };
    // The limit is 3 inclusive, measured across both axes together: (52.2, 52.2) moves only 2.2 on
    // each axis, but about 3.11 in a straight line, so it is a drag.
    const Case cases[] = {{{53, 50}, true}, {{50, 47}, true}, {{53.1, 50}, false}, {{52.2, 52.2}, false}};
    for (const Case &c : cases) {
        clicks.clear();
        drags.clear();
        mouse(QEvent::MouseButtonPress, {50, 50});
        mouse(QEvent::MouseMove, c.to);
        mouse(QEvent::MouseButtonRelease, c.to);
        EXPECT_EQ(clicks.size(), c.click ? 1 : 0) << c.to.x() << "," << c.to.y();
        EXPECT_EQ(drags.size(), c.click ? 0 : 1);
    }
    EXPECT_EQ(dragFrom, QPoint(50, 50)) << "the drag starts from the press";
}

TEST_F(ItemInteractionTest, ADragWithNothingToCarryIsNoClickEither)
{
    // With no items beginDragOut is not called, yet the move of 20 has already ruled out a click,
    // so the release reports nothing.
    items.clear();
    mouse(QEvent::MouseButtonPress, {50, 50});
    mouse(QEvent::MouseMove, {70, 50});
    mouse(QEvent::MouseButtonRelease, {70, 50});
    EXPECT_TRUE(clicks.isEmpty());
    EXPECT_TRUE(drags.isEmpty());
}

TEST_F(ItemInteractionTest, DoubleClickReportsOneOnTheFirstReleaseAndTwoOnTheSecondPress)
{
    doubleClick();
    // The second release adds no third entry, and the click after it starts again from a count of
    // 1.
    EXPECT_EQ(clicks, (QList<Click>{{Qt::NoModifier, 1}, {Qt::NoModifier, 2}}));
    click({50, 50}, Qt::ControlModifier);
    EXPECT_EQ(clicks.last(), (Click{Qt::ControlModifier, 1}));
}

TEST_F(ItemInteractionTest, HeldBackSingleClickComesAfterTheIntervalUnlessASecondPressCame)
{
    auto clock = std::make_shared<test::ManualScheduler>();
    // The test keeps its own handle on the clock it hands over, so that it can move time forward.
    view.setDelaySingleClick(true, clock);
    click();
    EXPECT_TRUE(clicks.isEmpty());
    EXPECT_TRUE(view.clickPending());
    // One millisecond short of the interval and then exactly on it, which pins the moment the
    // click is let go.
    clock->advance(ItemInteraction::doubleClickInterval() - std::chrono::milliseconds(1));
    EXPECT_TRUE(clicks.isEmpty());
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(clicks, (QList<Click>{{Qt::NoModifier, 1}}));

    clicks.clear();
    doubleClick();
    // The first release left a click pending. Going well past the interval shows that the second
    // press dropped it, not merely that it was late.
    clock->advance(ItemInteraction::doubleClickInterval() * 2);
    EXPECT_EQ(clicks, (QList<Click>{{Qt::NoModifier, 2}})) << "the double click alone";
}

TEST_F(ItemInteractionTest, APressOnAZoneRunsOnlyTheZone)
{
    int zoneHits = 0;
    view.zones = [&](const QRect &bounds) {
        // QRect's right() is left + width - 1, so for bounds of (0, 0, 100, 100) the zone spans 79
        // to 99 and holds (90, 10).
        return QList<ItemInteraction::Zone>{{QRectF(bounds.right() - 20, 0, 20, 20), [&] { ++zoneHits; }}};
    };
    click({90, 10});
    mouse(QEvent::MouseButtonPress, {90, 10});
    mouse(QEvent::MouseMove, {60, 40});
    mouse(QEvent::MouseButtonRelease, {60, 40});
    // One hit for the click and one for the press that moved away. The second release was outside
    // the zone, so the hit does not depend on where the button comes up, and the long move starts
    // no drag.
    EXPECT_EQ(zoneHits, 2);
    EXPECT_TRUE(clicks.isEmpty());
    EXPECT_TRUE(drags.isEmpty());
    click({30, 30});
    EXPECT_EQ(clicks.size(), 1);
}

TEST_F(ItemInteractionTest, HoverAndMenuReachTheCell)
{
    QList<bool> hovers;
    view.onHover = [&](bool inside) { hovers.append(inside); };
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), view.mapToGlobal(QPointF(10, 10)));
    QCoreApplication::sendEvent(&view, &enter);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&view, &leave);
    EXPECT_EQ(hovers, (QList<bool>{true, false}));

    // A QPointer turns null if the menu is deleted, so the assertion below also catches a menu
    // that did not outlive the event.
    QPointer<QMenu> shown;
    view.menu = [&](QWidget *parent) {
        shown = new QMenu(parent);
        shown->addAction(QStringLiteral("Open"));
        return shown.data();
    };
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(10, 10), view.mapToGlobal(QPoint(10, 10)));
    QCoreApplication::sendEvent(&view, &menuEvent);
    ASSERT_TRUE(shown);
    // The menu is still open when sendEvent has returned, so it must be shown without blocking; a
    // menu run in its own event loop would hold the test here.
    EXPECT_TRUE(shown->isVisible());
    shown->close();
}

} // namespace
