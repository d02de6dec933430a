/*
 * Pins the geometry of laying shelves out on a screen and of snapping a dragged frame to nearby
 * edges. The y axis grows upwards, so a frame's y is its bottom edge and a screen's top is y plus
 * height. Arranging starts in the top right corner and works leftwards and down, while snapping
 * picks a small shift for each axis. The expected numbers are exact, so a changed margin, gap or
 * step shows up at once.
 */
#include "model/ShelfArrangement.h"

#include <gtest/gtest.h>

using namespace pondry;
namespace SA = pondry::ShelfArrangement;
using Style = SA::Style;

namespace {

const QRectF screen(0, 0, 1440, 900);
const QRectF screenBelowBar(0, 25, 1440, 850);

QList<QPointF> origins(const QList<QRectF> &frames)
{
    QList<QPointF> out;
    for (const QRectF &f : frames)
        out << f.topLeft(); // x and y, which is the bottom edge here
    return out;
}

QList<QSizeF> sizes(std::initializer_list<std::pair<double, double>> wh)
{
    QList<QSizeF> out;
    for (const auto &[w, h] : wh)
        out << QSizeF(w, h);
    return out;
}

} // namespace

TEST(ShelfArrangement, StyleIsStoredByName)
{
    EXPECT_EQ(json::allCases<Style>(), (std::vector{Style::grid, Style::stack}));
    EXPECT_EQ(json::fromString<Style>(u"stack"), Style::stack);
    // Names are matched with case, so a capital letter makes the name unknown.
    EXPECT_FALSE(json::fromString<Style>(u"Grid"));
}

TEST(ShelfArrangement, ArrangeKeepsSizesAndOrder)
{
    struct Case
    {
        const char *what;
        Style style;
        QRectF screen;
        QList<QSizeF> sizes;
        QList<QPointF> expected;
    };
    // With margin 16 and gap 12, a 300 by 200 frame starts at x 1440-16-300 = 1124 and y
    // 900-16-200 = 684. Each stacked frame then moves 24 left and 24 down, but not below the
    // screen's bottom: the second 880-high frame would land at -20 and is raised to 0. In the
    // wrapping case the third frame would need x -400, so it opens a row whose top is 684-12 =
    // 672.
    const Case cases[] = {
        {"stack cascades", Style::stack, screen, sizes({{300, 200}, {300, 200}, {300, 200}}),
         {{1124, 684}, {1100, 660}, {1076, 636}}},
        {"stack raised to the bottom", Style::stack, screen, sizes({{300, 880}, {300, 880}}), {{1124, 4}, {1100, 0}}},
        {"grid hangs from one row top", Style::grid, screen, sizes({{300, 200}, {300, 400}, {300, 200}}),
         {{1124, 684}, {812, 484}, {500, 684}}},
        {"grid wraps to a new row", Style::grid, screen, sizes({{600, 200}, {600, 200}, {600, 300}, {200, 100}}),
         {{824, 684}, {212, 684}, {824, 372}, {612, 572}}},
        {"too wide for an empty row", Style::grid, screen, sizes({{2000, 100}, {100, 100}}), {{-576, 784}, {1324, 672}}},
        {"nothing to arrange", Style::grid, screen, {}, {}},
        {"nothing to stack", Style::stack, screen, {}, {}},
    };
    for (const Case &c : cases) {
        const QList<QRectF> frames = SA::arrange(c.sizes, c.style, c.screen, 16, 12);
        EXPECT_EQ(origins(frames), c.expected) << c.what;
        for (qsizetype i = 0; i < frames.size(); ++i)
            EXPECT_EQ(frames[i].size(), c.sizes[i]) << c.what;
    }
}

TEST(ShelfArrangement, GridRowsPileUpOnTheBottomEdge)
{
    const QList<QSizeF> ten(10, QSizeF(300, 500));
    // Four frames fit in a row, since a fifth would need x -124. The first row sits at 875-16-500
    // = 359; the next would sit at -153, so it and the third row are both raised to 25.
    const QList<QRectF> frames = SA::arrange(ten, Style::grid, screenBelowBar, 16, 12);
    ASSERT_EQ(frames.size(), 10);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(frames[i].y(), 359) << i;
    for (int i = 4; i < 10; ++i)
        EXPECT_EQ(frames[i].y(), 25) << i;
    EXPECT_EQ(frames[4].x(), 1124);
    EXPECT_EQ(frames[8].x(), 1124);
}

TEST(ShelfArrangement, SnapMeetsScreenEdgesAndOtherShelves)
{
    struct Case
    {
        const char *what;
        QRectF frame;
        QList<QRectF> others;
        QRectF expected;
    };
    // The threshold is 20 and the gap 8. A left edge at 28 is exactly 20 from its target 8 and
    // stays, while 27.5 is 19.5 away and moves. Beside the other shelf, the right edge goes from
    // 800 to 820-8 = 812, and y shifts by 2, less than the 10 needed to level the bottoms.
    const Case cases[] = {
        {"near the left edge", QRectF(15, 300, 300, 200), {}, QRectF(8, 300, 300, 200)},
        {"exactly at the threshold", QRectF(28, 300, 300, 200), {}, QRectF(28, 300, 300, 200)},
        {"just inside the threshold", QRectF(27.5, 300, 300, 200), {}, QRectF(8, 300, 300, 200)},
        {"near the top edge", QRectF(600, 660, 300, 200), {}, QRectF(600, 667, 300, 200)},
        {"next to another shelf", QRectF(500, 300, 300, 200), {QRectF(820, 310, 300, 200)},
         QRectF(512, 302, 300, 200)},
        {"far from everything", QRectF(500, 400, 300, 200), {QRectF(1000, 100, 100, 100)},
         QRectF(500, 400, 300, 200)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SA::snap(c.frame, c.others, screenBelowBar, 20, 8), c.expected) << c.what;
}

TEST(ShelfArrangement, BestOffsetPrefersTheFirstOfEquallyClosePairs)
{
    // Both pairs are 10 apart, so the first moving edge decides: 10 to 0 gives -10.
    EXPECT_EQ(SA::bestOffset({10, 110}, {0, 120}, 20), -10.0);
    EXPECT_EQ(SA::bestOffset({10, 110}, {20, 100}, 20), 10.0);
    EXPECT_EQ(SA::bestOffset({10}, {30}, 20), std::nullopt);
    EXPECT_EQ(SA::bestOffset({}, {30}, 20), std::nullopt);
    EXPECT_EQ(SA::bestOffset({10}, {10}, 20), 0.0);
}
