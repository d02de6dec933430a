/*
 * Removes items through the view model and checks that the toast names a single one, counts
 * several and stays low. A click on its button must then bring the shelf back to its full length,
 * with animations on and off.
 */
#include "ShelfViews/UndoToast.h"

#include "ShelfViews/DesktopAnimationSetting.h"

#include "Pondry/Shelves/ShelfViewModelTestFixture.h"

#include <QPushButton>
#include <QTest>

namespace pondry::test {
namespace {

class UndoToastTest : public ShelfViewModelTest
{
};

TEST_F(UndoToastTest, NamesOneRemovedItemCountsSeveralAndUndoPutsThemBack)
{
    const QList<ShelfItem> items{fileItem("a very long name of a holiday photo.jpg"), fileItem("b.txt"),
                                 fileItem("c.txt")};
    open(items);
    UndoToast toast(*vm);
    EXPECT_EQ(toast.undoButton()->toolTip(), "Put it back (Ctrl+Z)");
    EXPECT_EQ(toast.undoButton()->text(), "Undo");

    const struct
    {
        QList<ShelfItem> removed;
        const char *message;
        bool reducedMotion;
    } cases[] = {
        {{items[0]}, "Removed “a very long name of a holiday photo.jpg”", false},
        {{items[1], items[2]}, "Removed 2 items", true},
    };
    for (const auto &c : cases) {
        // The setting is shared by the whole process, so the override is taken back after the
        // loop.
        DesktopAnimationSetting::shared().setOverride(!c.reducedMotion);
        vm->remove(c.removed);
        EXPECT_EQ(toast.message(), QString::fromUtf8(c.message));
        toast.resize(toast.sizeHint());
        EXPECT_LE(toast.sizeHint().height(), 50);
        toast.grab();

        QTest::mouseClick(toast.undoButton(), Qt::LeftButton);
        // Put back at once, with or without motion.
        EXPECT_EQ(shelfItemIDs().size(), items.size()) << c.message;
        // The click has used up what there was to undo, so a second undo finds nothing.
        EXPECT_TRUE(vm->undoRemoved().isEmpty());
    }
    DesktopAnimationSetting::shared().setOverride(std::nullopt);
}

} // namespace
} // namespace pondry::test
