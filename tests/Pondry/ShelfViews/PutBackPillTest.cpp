/*
 * Tests that a click on the pill's capsule puts a spread group together again, while one in the
 * margin changes nothing. The view model spreads two items that share a group ID, and lastSpread()
 * tells after each click whether there is still something to put back.
 */
#include "ShelfViews/PutBackPill.h"

#include "Pondry/Shelves/ShelfViewModelTestFixture.h"

#include <QTest>

namespace pondry::test {
namespace {

class PutBackPillTest : public ShelfViewModelTest
{
};

TEST_F(PutBackPillTest, AClickOnThePillReformsTheSpreadGroupAndOneBesideItDoesNothing)
{
    const QUuid groupID = QUuid::createUuid();
    ShelfItem a = fileItem("a.jpg");
    ShelfItem b = fileItem("b.jpg");
    // Pointers let the loop edit a and b themselves; a list of values would hold copies.
    for (ShelfItem *item : {&a, &b}) {
        item->groupID = groupID;
        item->groupName = "Holiday";
    }
    open({a, b});
    vm->spread(ItemGroup{groupID, "Holiday", {a, b}});
    ASSERT_TRUE(vm->lastSpread().has_value());

    PutBackPill pill(*vm);
    pill.setName("Holiday");
    EXPECT_EQ(pill.title(), "Put back in “Holiday”");
    pill.resize(pill.sizeHint());
    pill.grab();

    // The margin around the capsule is not part of the button.
    QTest::mouseClick(&pill, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(vm->lastSpread().has_value());

    QTest::mouseClick(&pill, Qt::LeftButton, {}, pill.capsuleRect().center().toPoint());
    EXPECT_FALSE(vm->lastSpread().has_value());
    for (const ShelfItem &item : shelf()->items)
        EXPECT_EQ(item.groupID, groupID);
}

} // namespace
} // namespace pondry::test
