/*
 * Checks the geometry of a panel that has a strip across the top, up to eight cells in rows of
 * four beneath it, and a separate drop zone near the bottom edge. Layout comes first, from a size
 * and a count; hit testing then maps a point back to the strip, a cell index or nothing. The
 * expected numbers follow from margins of 10 and gaps of 8.
 */
#include "model/QuickActionGrid.h"

#include <gtest/gtest.h>

namespace {

using pondry::CodableRect;
using pondry::QuickActionGrid;
using Hit = QuickActionGrid::Hit;

// Compares with a tolerance of a few units in the last place, since widths such as a third of 284
// are not exact.
void expectRect(const CodableRect &actual, const CodableRect &expected)
{
    EXPECT_DOUBLE_EQ(actual.x, expected.x);
    EXPECT_DOUBLE_EQ(actual.y, expected.y);
    EXPECT_DOUBLE_EQ(actual.width, expected.width);
    EXPECT_DOUBLE_EQ(actual.height, expected.height);
}

TEST(QuickActionGrid, LaysOutCellsFourToARowBelowTheKeepStrip)
{
    struct Case
    {
        QSizeF size;
        qsizetype count;
        QList<CodableRect> cells;
        CodableRect keep;
    };
    // Three cells share 320 - 2 * 10 - 2 * 8 = 284 points of width.
    const double third = 284.0 / 3;
    // With five cells the width is (300 - 3 * 8) / 4 = 69, giving column starts 77 apart. The
    // height left below y 74 is 240 - 74 - 10 = 156, so two rows get (156 - 8) / 2 = 74 each and
    // the second starts at 156. A negative count acts like zero.
    const Case cases[] = {
        {{320, 240}, 3,
         {{10, 74, third, 156}, {10 + third + 8, 74, third, 156}, {10 + 2 * (third + 8), 74, third, 156}},
         {10, 30, 300, 36}},
        {{320, 240}, 5,
         {{10, 74, 69, 74}, {87, 74, 69, 74}, {164, 74, 69, 74}, {241, 74, 69, 74}, {10, 156, 69, 74}},
         {10, 30, 300, 36}},
        {{200, 150}, 1, {{10, 74, 180, 66}}, {10, 30, 180, 36}},
        {{320, 240}, 0, {}, {10, 30, 300, 36}},
        {{320, 240}, -3, {}, {10, 30, 300, 36}},
        // Narrower than the insets, lower than the rows: zero-sized, never negative.
        {{15, 60}, 2, {{10, 74, 0, 0}, {18, 74, 0, 0}}, {10, 30, 0, 36}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " n=" << c.count);
        const QuickActionGrid grid(c.size, c.count);
        expectRect(grid.keep, c.keep);
        ASSERT_EQ(grid.cells.size(), c.cells.size());
        for (qsizetype i = 0; i < c.cells.size(); ++i)
            expectRect(grid.cells.at(i), c.cells.at(i));
    }

    // Counts above eight are capped, so twelve gives the same grid as eight.
    const QuickActionGrid twelve({320, 240}, 12);
    ASSERT_EQ(twelve.cells.size(), 8);
    EXPECT_EQ(twelve, QuickActionGrid({320, 240}, 8));
    expectRect(twelve.cells.at(7), {241, 156, 69, 74});
    EXPECT_NE(twelve, QuickActionGrid({320, 240}, 7));
}

TEST(QuickActionGrid, HitTestCountsEdgesAsInsideAndGapsAsNothing)
{
    const QuickActionGrid grid({320, 240}, 5); // cells 69 x 74, rows at y 74 and 156
    struct Case
    {
        QPointF point;
        Hit expected;
    };
    const Case cases[] = {
        {{10, 74}, Hit::action(0)},
        {{79, 148}, Hit::action(0)},     // right and bottom edges of the first cell
        {{80, 100}, Hit::none()},        // in the gap between cells 0 and 1
        {{87, 100}, Hit::action(1)},
        {{310, 148}, Hit::action(3)},
        {{40, 152}, Hit::none()},        // between the rows
        {{79, 230}, Hit::action(4)},
        {{200, 200}, Hit::none()},       // where the second row has no cell
        {{10, 30}, Hit::keep()},
        {{310, 66}, Hit::keep()},        // the strip ends at y 66
        {{100, 70}, Hit::none()},        // between the strip and the first row
        {{5, 50}, Hit::none()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x() << "," << c.point.y());
        const Hit hit = grid.hitTest(c.point);
        EXPECT_EQ(hit, c.expected) << "got kind " << int(hit.kind) << " index " << hit.index;
    }
    EXPECT_NE(Hit::action(0), Hit::action(1));
    // For an action hit the index matters, but a keep hit built by hand with index 5 still equals
    // Hit::keep().
    EXPECT_EQ(Hit::keep(), (Hit{Hit::Kind::keep, 5}));
}

TEST(QuickActionGrid, DropZoneIsCentredAboveTheBottomEdge)
{
    // x is (320 - 140) / 2 = 90 and y is 240 - 40 - 12 = 188. In a narrow panel the width shrinks
    // to the panel's minus 20, but not below 0, and y stops at 0 while the height stays 40.
    expectRect(QuickActionGrid::dropZone({320, 240}), {90, 188, 140, 40});
    expectRect(QuickActionGrid::dropZone({100, 40}), {10, 0, 80, 40});
    expectRect(QuickActionGrid::dropZone({10, 10}), {5, 0, 0, 40});

    const QSizeF size(320, 240);
    EXPECT_TRUE(QuickActionGrid::dropZoneContains({90, 188}, size));
    // The far corner, 90 + 140 and 188 + 40, still counts as inside.
    EXPECT_TRUE(QuickActionGrid::dropZoneContains({230, 228}, size));
    EXPECT_FALSE(QuickActionGrid::dropZoneContains({89.9, 200}, size));
    EXPECT_FALSE(QuickActionGrid::dropZoneContains({100, 228.1}, size));
}

} // namespace
