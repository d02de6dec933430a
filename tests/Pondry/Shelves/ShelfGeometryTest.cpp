#include "Shelves/ShelfGeometry.h"
#include "model/ShelfArrangement.h"

#include <gtest/gtest.h>

namespace {

using namespace pondry;
using namespace pondry::ShelfGeometry;
using L = AppSettings::ShelfLocation;

const QRectF visible(0, 0, 1440, 875);
const QList<ScreenInfo> oneScreen{{QStringLiteral("main"), QRectF(0, 0, 1440, 900), visible}};
const QList<ScreenInfo> twoScreens{oneScreen.first(),
                                   {QStringLiteral("right"), QRectF(1440, 0, 1920, 1080), QRectF(1440, 0, 1920, 1050)}};

TEST(ShelfGeometry, NewShelvesOpenWhereTheLocationSettingSays)
{
    struct Case
    {
        L location;
        QPointF origin;
    };
    const QSizeF size(250, 290);
    const QPointF pointer(700, 400);
    for (const Case &c : {Case{L::topRight, {1170, 565}}, Case{L::topLeft, {20, 565}},
                          Case{L::bottomLeft, {20, 20}}, Case{L::bottomRight, {1170, 20}},
                          Case{L::center, {595, 292.5}}, Case{L::cursor, {575, 255}}}) {
        EXPECT_EQ(initialOrigin(size, std::nullopt, pointer, c.location, oneScreen), c.origin)
            << int(c.location);
    }
    // A given point centres the shelf whatever the setting says.
    EXPECT_EQ(initialOrigin(size, QPointF(100, 100), pointer, L::topRight, oneScreen), QPointF(-25, -45));
    // Centred on the screen that holds the pointer.
    EXPECT_EQ(initialOrigin(size, std::nullopt, QPointF(2000, 500), L::center, twoScreens),
              QPointF(1440 + 960 - 125, 525 - 145));
    // No screen at all: placed as if the pointer were a screen of no size.
    EXPECT_EQ(initialOrigin(size, std::nullopt, pointer, L::topRight, {}), QPointF(700 - 250 - 20, 400 - 290 - 20));
}

TEST(ShelfGeometry, ClampingMovesIntoTheVisibleFrameOfTheScreenItTouches)
{
    EXPECT_EQ(clampToScreen(QRectF(-25, -45, 250, 290), oneScreen), QRectF(0, 0, 250, 290));
    EXPECT_EQ(clampToScreen(QRectF(1300, 800, 250, 290), oneScreen), QRectF(1190, 585, 250, 290));
    // Too big: aligned right and top, never shrunk.
    EXPECT_EQ(clampToScreen(QRectF(10, 10, 1600, 1000), oneScreen), QRectF(-160, -125, 1600, 1000));
    // On no screen any more: into the main screen.
    EXPECT_EQ(clampToScreen(QRectF(5000, 5000, 600, 500), twoScreens), QRectF(840, 375, 600, 500));
    // Touching the second screen: kept there.
    EXPECT_EQ(clampToScreen(QRectF(3300, 100, 250, 290), twoScreens), QRectF(3110, 100, 250, 290));
}

TEST(ShelfGeometry, DockingRetractsToASliverAndExpandsToTheInset)
{
    const QRectF frame(600, 300, 250, 290);
    EXPECT_EQ(retracted(frame, DockEdge::right, visible).x(), 1426);
    EXPECT_EQ(expanded(frame, DockEdge::right, visible).x(), 1186);
    EXPECT_EQ(retracted(frame, DockEdge::left, visible).x(), -236);
    EXPECT_EQ(expanded(frame, DockEdge::left, visible).x(), 4);
    EXPECT_EQ(retracted(frame, DockEdge::left, visible).size(), frame.size());
    EXPECT_EQ(retracted(frame, DockEdge::left, visible).y(), 300);

    EXPECT_EQ(nearerEdge(QRectF(800, 0, 250, 290), visible), DockEdge::right);
    EXPECT_EQ(nearerEdge(QRectF(595, 0, 250, 290), visible), DockEdge::left) << "centred docks left";
    EXPECT_EQ(nearerEdge(QRectF(100, 0, 250, 290), visible), DockEdge::left);
}

TEST(ShelfGeometry, ScreensAreFoundByPointByOverlapAndByName)
{
    EXPECT_EQ(screenContaining(twoScreens, QPointF(2000, 10))->name, "right");
    EXPECT_EQ(screenContaining(twoScreens, QPointF(1440, 10))->name, "right") << "a screen owns its left edge";
    EXPECT_EQ(screenContaining(twoScreens, QPointF(-50, 10))->name, "main");
    EXPECT_FALSE(screenContaining({}, QPointF()));
    // A panel retracted off the main screen's right edge lies mostly on its neighbour.
    EXPECT_EQ(screenMostlyHolding(twoScreens, QRectF(1426, 300, 250, 290))->name, "right");
    EXPECT_EQ(screenMostlyHolding(twoScreens, QRectF(1300, 300, 250, 290))->name, "main");
    EXPECT_EQ(screenNamed(twoScreens, "right")->frame.x(), 1440);
    EXPECT_FALSE(screenNamed(twoScreens, "gone"));
}

TEST(ShelfGeometry, SnappingKeepsTheGapToNeighboursAndIgnoresFarGuides)
{
    const QRectF other(1000, 300, 250, 290);
    // Right edge dropped 5 points left of the other's left edge: pulled to an 8-point gap.
    const QRectF near(1000 - 5 - 250, 310, 250, 290);
    EXPECT_EQ(ShelfArrangement::snap(near, {other}, visible, snapThreshold, snapGap).x(), 1000 - 8 - 250);
    // 30 points away, with no other guide within 20: stays.
    const QRectF far(1000 - 30 - 250, 150, 250, 290);
    EXPECT_EQ(ShelfArrangement::snap(far, {other}, visible, snapThreshold, snapGap), far);
}

TEST(ShelfGeometry, ArrangingThreeShelvesInAGridMatchesTheExample)
{
    const QList<QRectF> frames = ShelfArrangement::arrange({QSizeF(250, 290), QSizeF(250, 290), QSizeF(250, 290)},
                                                           ShelfArrangement::Style::grid, visible, arrangeMargin,
                                                           arrangeSpacing);
    ASSERT_EQ(frames.size(), 3);
    EXPECT_EQ(frames[0], QRectF(1174, 569, 250, 290));
    EXPECT_EQ(frames[1], QRectF(912, 569, 250, 290));
    EXPECT_EQ(frames[2], QRectF(650, 569, 250, 290));
}

} // namespace
