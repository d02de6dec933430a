#include "DragDrop/GroupDropTarget.h"
#include "DragDrop/ShelfDragMarker.h"

#include "Pondry/Shelves/ShelfViewModelTestFixture.h"

#include <QMimeData>

namespace pondry::test {
namespace {

class GroupDropTargetTest : public ShelfViewModelTest
{
protected:
    int springs = 0;
    QList<bool> targeted;
    QObject dragSource; // stands for the widget a drag of this process starts from
    std::unique_ptr<GroupDropTarget> target;

    ShelfItem a, b, loose;
    QUuid groupID = QUuid::createUuid();

    void openWithGroup()
    {
        a = fileItem(QStringLiteral("a.txt"));
        b = fileItem(QStringLiteral("b.txt"));
        loose = fileItem(QStringLiteral("loose.txt"));
        for (ShelfItem *item : {&a, &b}) {
            item->groupID = groupID;
            item->groupName = QStringLiteral("Pair");
        }
        open({a, b, loose});
        target = std::make_unique<GroupDropTarget>(
            *vm, clock, GroupDropTarget::Callbacks{[this] { ++springs; }, [this](bool over) { targeted.append(over); }});
    }
    ItemGroup pair() const { return ItemGroup{groupID, QStringLiteral("Pair"), {a, b}}; }
    void TearDown() override { target.reset(); }
};

TEST_F(GroupDropTargetTest, ARestingDragSpringsTheGroupOpenOncePerEntry)
{
    openWithGroup();
    QMimeData drag;
    drag.setUrls({loose.url});

    EXPECT_EQ(target->entered(&drag, nullptr), Qt::CopyAction);
    EXPECT_EQ(targeted, QList<bool>{true});
    clock->advance(GroupDropTarget::springDelay - 1ms);
    EXPECT_EQ(springs, 0);
    clock->advance(1ms);
    EXPECT_EQ(springs, 1);
    clock->advance(5s);
    EXPECT_EQ(springs, 1);
    target->exited();
    EXPECT_EQ(targeted, (QList<bool>{true, false}));

    // Leaving before the delay: nothing; a new entry waits the whole delay again.
    target->entered(&drag, nullptr);
    clock->advance(500ms);
    target->exited();
    clock->advance(1s);
    EXPECT_EQ(springs, 1);
    target->entered(&drag, nullptr);
    clock->advance(GroupDropTarget::springDelay);
    EXPECT_EQ(springs, 2);

    QMimeData nothing;
    nothing.setData(QStringLiteral("application/x-other"), "x");
    EXPECT_EQ(target->entered(&nothing, nullptr), Qt::IgnoreAction);
    clock->advance(1s);
    EXPECT_EQ(springs, 2);
}

TEST_F(GroupDropTargetTest, DropsMoveThisShelfsItemsImportOthersAndSayWhenNothingCame)
{
    openWithGroup();
    QMimeData own;
    own.setUrls({loose.url});
    ShelfDragMarker::write(own, {shelfID, {loose.id}});
    EXPECT_TRUE(target->dropped(pair(), &own, &dragSource));
    EXPECT_EQ(targeted.constLast(), false);
    const Shelf *s = shelf();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->items.at(2).groupID, groupID);

    QMimeData fromOtherShelf;
    fromOtherShelf.setUrls({loose.url});
    ShelfDragMarker::write(fromOtherShelf, {QUuid::createUuid(), {QUuid::createUuid()}});
    EXPECT_FALSE(target->dropped(pair(), &fromOtherShelf, &dragSource));

    const ShelfItem incoming = fileItem(QStringLiteral("incoming.txt"));
    importer.result = {incoming};
    QMimeData outside;
    outside.setUrls({incoming.url});
    EXPECT_TRUE(target->dropped(pair(), &outside, nullptr));
    drainEvents();
    ASSERT_EQ(host.added.size(), 1);
    EXPECT_EQ(host.added.constFirst().constFirst().groupID, groupID);

    importer.result.clear();
    EXPECT_TRUE(target->dropped(pair(), &outside, nullptr));
    drainEvents();
    EXPECT_EQ(host.added.size(), 1);
    EXPECT_EQ(vm->notification(), QStringLiteral("The source app didn't provide the files. Try the drop again."));
}

} // namespace
} // namespace pondry::test
