/*
 * Covers which recent actions the bar offers and what a click on one does. The static offered() is
 * tested by itself with stored IDs and target items; a live bar on a shelf of two files is then
 * taken through a settings change and two clicks. Running an action moves it to the front of the
 * recent list, and the buttons follow that order.
 */
#include "ShelfViews/RecentActionsBar.h"

#include "Pondry/Shelves/ShelfViewModelTestFixture.h"

#include <QAbstractButton>
#include <QTest>

namespace pondry::test {
namespace {

class RecentActionsBarTest : public ShelfViewModelTest
{
};

// Turns the descriptors back into raw IDs, so that a result can be compared with the stored
// strings.
QStringList ids(const QList<ActionDescriptor> &actions)
{
    QStringList out;
    for (const ActionDescriptor &action : actions)
        out.append(rawValue(action.id));
    return out;
}

TEST_F(RecentActionsBarTest, OffersUpToFiveRecentActionsTheTargetsCanTakeInStoredOrder)
{
    const ShelfItem one = fileItem("a.txt");
    const ShelfItem two = fileItem("b.txt");
    const struct
    {
        const char *name;
        QStringList recent;
        QList<ShelfItem> targets;
        QStringList offered;
    } cases[] = {
        {"empty", {}, {one}, {}},
        {"unknown skipped without a gap", {"copy", "no.such.action", "open"}, {one}, {"copy", "open"}},
        {"one-item action with one target", {"rename", "copy"}, {one}, {"rename", "copy"}},
        {"one-item action with two targets", {"rename", "copy"}, {one, two}, {"copy"}},
        {"item actions need a target", {"copy", "shelf.sort"}, {}, {"shelf.sort"}},
        {"only the first five", {"copy", "open", "reveal", "mail", "compress", "copy.paths"}, {one},
         {"copy", "open", "reveal", "mail", "compress"}},
    };
    // With two targets "rename" drops out and only "copy" is left; with one target both stay. Six
    // usable IDs are cut after the fifth, "compress".
    for (const auto &c : cases)
        EXPECT_EQ(ids(RecentActionsBar::offered(c.recent, c.targets)), c.offered) << c.name;
}

TEST_F(RecentActionsBarTest, ShowsAHintWhenEmptyAndAClickRunsTheActionAndMovesItFirst)
{
    open({fileItem("a.txt"), fileItem("b.txt")});
    RecentActionsBar bar(*vm);
    bar.show();
    EXPECT_TRUE(bar.showsEmptyHint());
    const QSize emptySize = bar.sizeHint();
    bar.resize(emptySize);
    bar.grab();

    editSettings([](AppSettings &s) { s.recentActions = {"copy", "rename", "compress", "open"}; });
    // Four IDs are stored, but the shelf has two items and "rename" takes one, so three buttons
    // remain.
    ASSERT_EQ(bar.buttons().size(), 3);
    EXPECT_FALSE(bar.showsEmptyHint());
    EXPECT_EQ(bar.buttons()[0]->objectName(), "copy");
    EXPECT_EQ(bar.buttons()[1]->objectName(), "compress");
    EXPECT_EQ(bar.buttons()[1]->toolTip(), "Compress");
    EXPECT_EQ(bar.buttons()[0]->size(), QSize(54, 40));
    bar.resize(bar.sizeHint());
    // Three buttons of 54 pixels and two gaps of 6 need at least 174.
    EXPECT_GE(bar.width(), 3 * 54 + 2 * 6);

    // The bar shows while Alt is held: a click without it (Alt's release hidden by a key grab)
    // chooses nothing.
    QTest::mouseClick(bar.buttons()[2], Qt::LeftButton);
    EXPECT_TRUE(actions.performed.isEmpty());
    QTest::mouseClick(bar.buttons()[2], Qt::LeftButton, Qt::AltModifier);
    ASSERT_EQ(actions.performed.size(), 1);
    EXPECT_EQ(actions.performed[0].action, ActionID::open);
    EXPECT_EQ(actions.performed[0].items.size(), 2);
    // Still three: "open" has moved from third place to first and was not added a second time.
    ASSERT_EQ(bar.buttons().size(), 3);
    EXPECT_EQ(bar.buttons()[0]->objectName(), "open");
}

} // namespace
} // namespace pondry::test
