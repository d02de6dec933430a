// The badge and pill click areas of cells and rows, and where cells lie: a click lands on these
// numbers, so they are checked as numbers.

#include "ShelfViews/EntryLayout.h"
#include "ShelfViews/EntryZone.h"
#include "ShelfViews/GridCell.h"
#include "ShelfViews/GroupCell.h"
#include "ShelfViews/GroupRow.h"
#include "ShelfViews/ListRow.h"

#include <gtest/gtest.h>

#include <ostream>

namespace pondry {

// GoogleTest finds this overload by argument-dependent lookup and uses it for each element when a
// QList of zones fails to compare. It therefore has to stay outside the anonymous namespace below.
inline void PrintTo(const EntryZone &zone, std::ostream *os)
{
    const QRectF &r = zone.rect;
    *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ") action "
        << static_cast<int>(zone.action);
}

namespace {

using A = EntryZone::Action;

struct ZoneCase
{
    const char *what;
    QList<EntryZone> actual;
    QList<EntryZone> expected;
};

TEST(EntryZoneTest, ZonesOfCellsAndRowsSitWhereTheirBadgesAre)
{
    // Remove sits 3 in from the right edge of a 112 cell: 112 - 3 - 24 = 85. Row badges are 22
    // high and centred in 40, so y is 9, with 4 between them and 4 to the edge: 300 - 4 - 24 =
    // 272, then 272 - 4 - 24 = 244. The folder row repeats this from a width of 278, which gives
    // 250 and 222.
    const ZoneCase cases[] = {
        {"item cell, present", GridCell::zones({112, 112}, true, false),
         {{QRectF(3, 3, 24, 24), A::quickLook}, {QRectF(85, 3, 24, 24), A::remove}}},
        {"item cell, missing", GridCell::zones({112, 112}, true, true),
         {{QRectF(3, 3, 24, 24), A::locate}, {QRectF(85, 3, 24, 24), A::remove}}},
        {"item cell, not peeked", GridCell::zones({112, 112}, false, false), {}},
        {"group cell", GroupCell::zones({112, 112}, true),
         {{QRectF(10, 88, 92, 22), A::spread}, {QRectF(85, 3, 24, 24), A::removeGroup}}},
        {"group cell, not peeked", GroupCell::zones({112, 112}, false), {}},
        {"file row", ListRow::zones(ListRow::overlayRect({300, 40}, false).size(), true, false),
         {{QRectF(244, 9, 24, 22), A::quickLook}, {QRectF(272, 9, 24, 22), A::remove}}},
        // The overlay of a folder's row stops 22 short of its right edge, where the chevron is.
        {"folder row, missing", ListRow::zones(ListRow::overlayRect({300, 40}, true).size(), true, true),
         {{QRectF(222, 9, 24, 22), A::locate}, {QRectF(250, 9, 24, 22), A::remove}}},
        {"row, not peeked", ListRow::zones({300, 40}, false, false), {}},
        {"group row", GroupRow::zones({300, 37}, true), {{QRectF(210, 0, 90, 37), A::spread}}},
        {"group row, not peeked", GroupRow::zones({300, 37}, false), {}},
    };
    for (const ZoneCase &c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;

    // The chevron strip takes exactly the 22 that overlayRect leaves free, 278 to 300, over the
    // full row height. A file's row has no strip, hence the empty rectangle.
    EXPECT_EQ(ListRow::chevronRect({300, 40}, true), QRectF(278, 0, 22, 40));
    EXPECT_TRUE(ListRow::chevronRect({300, 40}, false).isEmpty());
    // Badges are drawn inside their zones, so the picture is what takes the click.
    for (const EntryZone &zone : GridCell::zones({112, 112}, true, false))
        EXPECT_TRUE(zone.rect.contains(GridCell::badgeRect(zone)));
}

TEST(EntryZoneTest, APressTakesTheFirstZoneHoldingItAndNothingOutside)
{
    // The two zones overlap between 5 and 10, so (7, 7) lies in both and list order decides. (12,
    // 12) lies in the second alone.
    const QList<EntryZone> zones{{QRectF(0, 0, 10, 10), A::spread}, {QRectF(5, 5, 10, 10), A::remove}};
    // A miss gives an empty result, so this has to hold before the next line dereferences it.
    ASSERT_TRUE(EntryZone::hit(zones, {7, 7}));
    EXPECT_EQ(EntryZone::hit(zones, {7, 7})->action, A::spread);
    EXPECT_EQ(EntryZone::hit(zones, {12, 12})->action, A::remove);
    EXPECT_FALSE(EntryZone::hit(zones, {20, 20}));
}

TEST(EntryZoneTest, PileLayersFanOutFromTheCentreAndWiderWhilePeeked)
{
    struct Case
    {
        int k, shown;
        bool peeked;
        GroupCell::Layer expected;
    };
    // The offset is k minus (shown - 1) / 2, times (8, 5), or times (20, 15) while peeked. For k 0
    // of 2 that is -0.5, giving (-4, -2.5). The third value is twice the distance from the centre
    // without its sign, so both ends of a pile of three get 2, peeked or not.
    const Case cases[] = {
        {0, 1, false, {0, 0, 0}},     {0, 2, false, {-4, -2.5, 1}}, {1, 2, false, {4, 2.5, 1}},
        {0, 3, false, {-8, -5, 2}},   {1, 3, false, {0, 0, 0}},     {2, 3, false, {8, 5, 2}},
        {0, 3, true, {-20, -15, 2}},  {2, 3, true, {20, 15, 2}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GroupCell::layer(c.k, c.shown, c.peeked), c.expected) << c.k << " of " << c.shown;
    // A pile is capped at three members and a row at two thumbnails; smaller groups show what they
    // have.
    EXPECT_EQ(GroupCell::shownMembers(5), 3);
    EXPECT_EQ(GroupCell::shownMembers(2), 2);
    EXPECT_EQ(GroupRow::shownThumbnails(1), 1);
    EXPECT_EQ(GroupRow::shownThumbnails(3), 2);
    EXPECT_EQ(GroupRow::thumbnailOffset(1), QPointF(5, -3));
}

TEST(EntryLayoutTest, GridFitsColumnsOfAtLeast112AndCentresFixedCellsInThem)
{
    struct Case
    {
        qreal width;
        qreal padding;
        int columns;
    };
    // Columns are 8 apart, and the padding comes off both sides. At 252 with padding 10, 232
    // remains, which is exactly 112 + 8 + 112; at 251 the second column no longer fits. A width of
    // 100 still gives one column, so the count does not drop to zero.
    const Case cases[] = {{100, 10, 1}, {251, 10, 1}, {252, 10, 2}, {372, 10, 3}, {248, 8, 2}, {247, 8, 1}};
    for (const Case &c : cases)
        EXPECT_EQ(EntryLayout::columns(c.width, c.padding), c.columns) << c.width;

    const EntryLayout grid{EntryLayout::Mode::grid, 112, 10};
    const QList<QRectF> rects = grid.rects(3, 300);
    // Two columns of 136: each 112 cell sits 12 in from its column's edge.
    EXPECT_EQ(rects[0], QRectF(22, 10, 112, 112));
    // The second column starts at 10 + 136 + 8 = 154, plus the 12 inset. The next row starts at 10
    // + 112 + 8 = 130, and the content ends one padding below it: 130 + 112 + 10 = 252.
    EXPECT_EQ(rects[1], QRectF(166, 10, 112, 112));
    EXPECT_EQ(rects[2], QRectF(22, 130, 112, 112));
    EXPECT_EQ(grid.contentHeight(rects), 252);

    // Too narrow for even one column: the cell keeps its side.
    EXPECT_EQ(grid.rects(1, 100)[0].size(), QSizeF(112, 112));

    const EntryLayout folderGrid{EntryLayout::Mode::grid, 84, 8};
    // Smaller cells do not make the columns narrower: 128 less two paddings is one column of 112,
    // and the 84 cell is centred in it at 8 + 14 = 22.
    EXPECT_EQ(folderGrid.rects(1, 128)[0], QRectF(22, 8, 84, 84));
}

TEST(EntryLayoutTest, ListRowsSpanTheWidthOneApart)
{
    const EntryLayout list{EntryLayout::Mode::list, 0, 6};
    const QList<qreal> heights{ListRow::height, GroupRow::height, ListRow::height};
    // In list mode the height comes from the callback for each index, which lets item and group
    // rows mix. Each top is the previous bottom plus 1: 6 + 40 + 1 = 47, then 47 + 37 + 1 = 85.
    const QList<QRectF> rects = list.rects(3, 300, [&](int i) { return heights[i]; });
    EXPECT_EQ(rects[0], QRectF(6, 6, 288, 40));
    EXPECT_EQ(rects[1], QRectF(6, 47, 288, 37));
    EXPECT_EQ(rects[2], QRectF(6, 85, 288, 40));
    EXPECT_EQ(list.contentHeight(rects), 131);
}

} // namespace
} // namespace pondry
