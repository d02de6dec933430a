/*
 * Takes a shelf's view model through grouping, spreading, removing, undoing, dropping and
 * renaming, and checks both what the view model shows and what the library then holds. Most tests
 * start from openGrouped(), act on the group that pair() reads back, and look items up again with
 * onShelf(). A spread can be undone for ten seconds and a removal for six, so advance() is used to
 * stop just inside a window or exactly at its end. An undo that finds nothing to undo shows up as
 * a beep. Imports run from the event loop, so drop tests need drainEvents() before they look at
 * the result.
 */
#include "Pondry/Shelves/ShelfViewModelTestFixture.h"

using namespace pondry;
using namespace pondry::test;

namespace {

class ShelfViewModelGroups : public ShelfViewModelTest
{
protected:
    // a, b in group "Pair"; c alone.
    void openGrouped()
    {
        a = fileItem("a.txt");
        b = fileItem("b.txt");
        c = fileItem("c.txt");
        open({a, b, c});
        // The group is made in a local copy and handed over with setLibrary(), so the view model
        // meets it as a library change and groupSelection() plays no part in the setup.
        ShelfLibrary library = model->library();
        library.groupItems({a.id, b.id}, shelfID, groupID, QStringLiteral("Pair"));
        model->setLibrary(library);
    }
    // Searches the entries on each call, so the copy returned has the group's present name and
    // members. Call it while no group is open: with this one open, entries() lists a and b in its
    // place. A miss records a failure without stopping the test and returns a default group.
    ItemGroup pair() const
    {
        for (const ShelfEntry &entry : vm->entries()) {
            if (entry.group() && entry.group()->id == groupID)
                return *entry.group();
        }
        ADD_FAILURE() << "no group";
        return {};
    }
    // Gives nullptr once the item has left the shelf, which the removal tests rely on. Look the
    // item up again after each change, as the tests do, and don't hold on to the pointer.
    const ShelfItem *onShelf(const QUuid &id) const
    {
        for (const ShelfItem &item : shelf()->items) {
            if (item.id == id)
                return &item;
        }
        return nullptr;
    }
    ShelfItem a, b, c;
    // GoogleTest builds a new fixture object for each test, so each one gets its own id.
    QUuid groupID = QUuid::createUuid();
};

TEST_F(ShelfViewModelGroups, EntriesShowGroupsOrOnlyTheOpenGroupsMembers)
{
    openGrouped();
    const QList<ShelfEntry> all = vm->entries();
    // Three items give two entries: the group of a and b first, then c by itself.
    ASSERT_EQ(all.size(), 2);
    EXPECT_TRUE(all[0].isGroup());
    EXPECT_EQ(all[1].id(), c.id);
    EXPECT_EQ(vm->groupName(groupID), QStringLiteral("Pair"));
    EXPECT_EQ(vm->groupName(QUuid::createUuid()), std::nullopt);

    vm->setOpenGroup(groupID);
    const QList<ShelfEntry> members = vm->entries();
    ASSERT_EQ(members.size(), 2);
    EXPECT_FALSE(members[0].isGroup());
    EXPECT_EQ(members[0].id(), a.id);
    EXPECT_EQ(members[1].id(), b.id);

    // The group is still open when the shelf goes away, so the lookups must cope with an open
    // group that has no shelf behind it.
    closeShelfInLibrary();
    EXPECT_TRUE(vm->entries().isEmpty());
    EXPECT_EQ(vm->groupName(groupID), std::nullopt);
}

TEST_F(ShelfViewModelGroups, SpreadGroupCanBePutBackForTenSeconds)
{
    openGrouped();
    // Taken before the group is opened, since the entries then list its members and pair() would
    // find no group.
    const ItemGroup group = pair();
    vm->setOpenGroup(groupID);
    vm->setPeekID(a.id);
    vm->spread(group);
    EXPECT_FALSE(onShelf(a.id)->groupID);
    EXPECT_FALSE(vm->openGroup()) << "spreading the open group closes it";
    EXPECT_FALSE(vm->peekID());
    ASSERT_TRUE(vm->lastSpread());
    EXPECT_EQ(vm->entries().size(), 3);

    // At 9 s the ten-second window is still open, and undoing restores both the id and the name of
    // the group.
    advance(9s);
    vm->undo();
    EXPECT_EQ(onShelf(a.id)->groupID, groupID);
    EXPECT_EQ(onShelf(b.id)->groupName, QStringLiteral("Pair"));
    EXPECT_FALSE(vm->lastSpread());

    vm->spread(pair());
    // Exactly 10 s counts as expired: the spread is forgotten, undo beeps, and the items stay
    // ungrouped.
    advance(10s);
    EXPECT_FALSE(vm->lastSpread());
    vm->undo();
    EXPECT_EQ(beeps, 1);
    EXPECT_FALSE(onShelf(a.id)->groupID);
}

TEST_F(ShelfViewModelGroups, PutBackNeedsTwoMembersStillOnTheShelf)
{
    openGrouped();
    vm->spread(pair());
    ShelfLibrary library = model->library();
    // b is taken out through the library and not with vm->remove(), so no removal is waiting to be
    // undone. Only a is left of the pair, too few for a group, and the spread is forgotten instead
    // of being kept for another try.
    library.removeItems({b.id}, shelfID);
    model->setLibrary(library);
    vm->undoSpread();
    EXPECT_FALSE(onShelf(a.id)->groupID);
    EXPECT_FALSE(vm->lastSpread());
}

TEST_F(ShelfViewModelGroups, RemovedItemsComeBackWithTheirIdsAndGroupsWithinSixSeconds)
{
    openGrouped();
    // Kept as whole items in shelf order, so the later comparison covers position and group as
    // well as ids.
    const QList<ShelfItem> before = shelf()->items;
    vm->setSelection({a.id, c.id});
    vm->setPeekID(b.id);
    vm->remove(before);
    EXPECT_TRUE(shelf()->items.isEmpty());
    EXPECT_TRUE(vm->selection().isEmpty());
    EXPECT_FALSE(vm->peekID());
    EXPECT_EQ(vm->undoRemoved(), before);
    EXPECT_TRUE(QFile::exists(a.url.toLocalFile())) << "files stay where they are";

    // 100 ms before the six-second window closes, undo must still work.
    advance(5900ms);
    vm->undo();
    EXPECT_EQ(shelf()->items, before);
    EXPECT_TRUE(vm->undoRemoved().isEmpty());

    vm->remove({c});
    // Exactly 6 s is already too late: undo beeps and only a and b remain.
    advance(6s);
    EXPECT_TRUE(vm->undoRemoved().isEmpty());
    vm->undo();
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(shelf()->items.size(), 2);
}

TEST_F(ShelfViewModelGroups, AnOlderRemovalsExpiryDoesNotClearANewerOne)
{
    openGrouped();
    vm->remove({a});
    advance(2s);
    // a goes at 0 s and c at 2 s, so the windows end at 6 s and 8 s. The newer removal replaces
    // the older one as what can be undone, which is why a stays off the shelf after the undo.
    vm->remove({c});
    advance(4s); // a's window ends here
    EXPECT_EQ(vm->undoRemoved(), QList<ShelfItem>{c});
    vm->undo();
    EXPECT_TRUE(onShelf(c.id));
    EXPECT_FALSE(onShelf(a.id));
    vm->remove({});
    EXPECT_TRUE(vm->undoRemoved().isEmpty());
}

// Removing everything, undoing, and removing the same items again: the first removal's window
// ends at 6 s, and once took the second removal with it.
TEST_F(ShelfViewModelGroups, TheSameItemsRemovedAgainAfterAnUndoGetTheirOwnSixSeconds)
{
    openGrouped();
    const QList<ShelfItem> before = shelf()->items;
    vm->remove(before);
    advance(1s);
    vm->undo();
    ASSERT_EQ(shelf()->items, before);
    // Removed at 0 s, undone at 1 s, removed again at 2 s. Both removals hold equal lists, so
    // comparing items cannot tell whose window has ended; the expiry at 6 s has to be tied to its
    // own removal.
    advance(1s);
    vm->remove(before);
    advance(5s); // 7 s after the first removal, 5 s after the second
    EXPECT_EQ(vm->undoRemoved(), before);
    vm->undo();
    EXPECT_EQ(shelf()->items, before);
    EXPECT_EQ(beeps, 0);

    // This third removal comes at 7 s, so the second one's expiry at 8 s also falls inside its
    // window and must leave it alone.
    vm->remove(before);
    advance(5900ms);
    EXPECT_EQ(vm->undoRemoved(), before);
    advance(100ms);
    EXPECT_TRUE(vm->undoRemoved().isEmpty()) << "the window ends 6 s after the removal";
    vm->undo();
    EXPECT_EQ(beeps, 1);
}

TEST_F(ShelfViewModelGroups, UndoPutsBackTheRemovalBeforeTheSpread)
{
    openGrouped();
    vm->spread(pair());
    vm->remove({c});
    // Each undo takes one step: this one returns c and leaves the spread standing, the next
    // regroups a and b, and the third has nothing left and beeps.
    vm->undo();
    EXPECT_TRUE(onShelf(c.id));
    EXPECT_FALSE(onShelf(a.id)->groupID);
    vm->undo();
    EXPECT_EQ(onShelf(a.id)->groupID, groupID);
    vm->undo();
    EXPECT_EQ(beeps, 1);
}

TEST_F(ShelfViewModelGroups, UndoOnAClosedShelfForgetsTheRemoval)
{
    openGrouped();
    vm->remove({c});
    closeShelfInLibrary();
    // With the shelf closed there is nowhere to put c back. The removal is dropped silently,
    // unlike an undo with nothing waiting, which beeps.
    vm->undo();
    EXPECT_TRUE(vm->undoRemoved().isEmpty());
    EXPECT_EQ(beeps, 0);
}

TEST_F(ShelfViewModelGroups, GroupingNamesTheGroupAfterTheSharedFolderOrTheCount)
{
    const ShelfItem x = fileItem("Trip/x.jpg");
    const ShelfItem y = fileItem("Trip/y.jpg");
    const ShelfItem z = fileItem("z.txt");
    open({x, y, z});

    // One item is too few for a group: it beeps and the selection stays, so the user can add to
    // it.
    vm->setSelection({x.id});
    vm->groupSelection();
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(vm->selection(), QSet<QUuid>{x.id});

    vm->setSelection({x.id, y.id});
    vm->groupSelection();
    EXPECT_TRUE(vm->selection().isEmpty());
    EXPECT_EQ(shelf()->items[0].groupName, QStringLiteral("Trip"));

    // y lies in Trip and z outside it, so there is no shared folder to name the group after and
    // the count is used: "2 Items".
    vm->setSelection({y.id, z.id});
    vm->groupSelection();
    EXPECT_EQ(shelf()->items[1].groupName, QStringLiteral("2 Items"));
    EXPECT_EQ(shelf()->items[1].groupID, shelf()->items[2].groupID);
    EXPECT_NE(shelf()->items[0].groupID, shelf()->items[1].groupID) << "y moved into the new group";
}

TEST_F(ShelfViewModelGroups, DropsFromThisShelfMoveItemsInOthersAreRefused)
{
    openGrouped();
    // A drag from a shelf is described by the shelf's id and the item ids, so it works with no
    // mime data at all. c takes over both the id and the name of the group.
    EXPECT_TRUE(vm->dropOnGroup(pair(), nullptr, ShelfViewModel::ShelfDrag{shelfID, {c.id}}));
    EXPECT_EQ(onShelf(c.id)->groupID, groupID);
    EXPECT_EQ(onShelf(c.id)->groupName, QStringLiteral("Pair"));

    const ShelfLibrary before = model->library();
    EXPECT_FALSE(vm->dropOnGroup(pair(), nullptr, ShelfViewModel::ShelfDrag{QUuid::createUuid(), {a.id}}));
    EXPECT_EQ(model->library(), before);
    // An import would only start from the event loop, so without this the check below would pass
    // even if one had been queued.
    drainEvents();
    EXPECT_TRUE(importer.formatsSeen.isEmpty());
}

TEST_F(ShelfViewModelGroups, FilesDroppedFromOutsideJoinTheGroupThroughTheCoordinator)
{
    openGrouped();
    const ShelfItem incoming = ShelfItem::make(QUrl::fromLocalFile(filePath("new.txt")));
    importer.result = {incoming};
    // The host must receive the item already marked with the group's id and name, so the expected
    // copy is given both by hand.
    QList<ShelfItem> expected{incoming};
    expected[0].groupID = groupID;
    expected[0].groupName = QStringLiteral("Pair");
    {
        QMimeData data;
        data.setUrls({incoming.url});
        EXPECT_TRUE(vm->dropOnGroup(pair(), &data, std::nullopt));
    } // the drag's data is gone before the import runs
    // The drop has returned true, yet nothing is added until events run: true means accepted, not
    // imported.
    EXPECT_TRUE(host.added.isEmpty());
    drainEvents();
    ASSERT_EQ(importer.formatsSeen.size(), 1);
    EXPECT_TRUE(importer.formatsSeen[0].contains(QStringLiteral("text/uri-list")));
    EXPECT_EQ(host.added, QList<QList<ShelfItem>>{expected});

    importer.result.clear();
    QMimeData empty;
    vm->dropOnGroup(pair(), &empty, std::nullopt);
    drainEvents();
    EXPECT_EQ(host.added.size(), 1);
    // A group drop that brings nothing says so, as a drop on the shelf does.
    EXPECT_EQ(vm->notification(), QStringLiteral("The source app didn't provide the files. Try the drop again."));
}

// A text dropped onto a group on a full disk: the user hears that it could not be saved, named
// by its kind, instead of that the source gave nothing; with some of it written, that part joins
// the group and the rest is told.
TEST_F(ShelfViewModelGroups, ADropTheDiskHadNoRoomForIsToldAsNotSaved)
{
    openGrouped();
    QStringList told;
    // Collects each report as the kind of content, with a suffix when the rest was added, so one
    // list comparison checks both the wording and the outcome.
    QObject::connect(model.get(), &AppModel::contentNotSaved,
                     [&](const QString &what, const QString &, AppModel::NotSaved outcome, qint64) {
                         told.append(what + (outcome == AppModel::NotSaved::restAdded ? QStringLiteral(", rest added")
                                                                                      : QString()));
                     });
    // The file name repeats the dropped text. The exact strings compared at the end make sure that
    // the kind is told and the text itself is not.
    importer.notWritten = StorageError{StorageError::Code::write, QStringLiteral("/data/Text Files/x/hunter2.txt"),
                                       QStringLiteral("No space left on device")};
    QMimeData text;
    text.setText(QStringLiteral("hunter2"));
    vm->dropOnGroup(pair(), &text, std::nullopt);
    drainEvents();
    EXPECT_TRUE(host.added.isEmpty());
    EXPECT_NE(vm->notification(), QStringLiteral("The source app didn't provide the files. Try the drop again."));

    const ShelfItem written = ShelfItem::make(QUrl::fromLocalFile(filePath("Image.png")), ShelfItem::Origin::image);
    importer.result = {written};
    importer.notWritten->path = QStringLiteral("/data/Images from Clipboard/y/Image 2.png");
    // The drag still carries plain text, yet the report expected is of an image: the kind follows
    // what the importer gives back, not the formats in the drag.
    vm->dropOnGroup(pair(), &text, std::nullopt);
    drainEvents();
    ASSERT_EQ(host.added.size(), 1);
    // value(0) gives a default item when the list is empty, so a missing item fails the comparison
    // instead of reading out of range.
    EXPECT_EQ(host.added[0].value(0).groupID, groupID);
    EXPECT_EQ(told, (QStringList{"a dropped text", "a dropped image, rest added"}));
}

TEST_F(ShelfViewModelGroups, RenameKeepsWhatWasTypedUnlessItIsBlank)
{
    openGrouped();
    // Used up in order: blank, no answer, then a name with spaces around it. The first two leave
    // "Pair" in place; the third is stored untrimmed, since blankness is all that is checked.
    dialogs->renameAnswers = {QStringLiteral(" \t "), std::nullopt, QStringLiteral(" Holiday ")};
    vm->renameGroup(pair());
    EXPECT_EQ(vm->groupName(groupID), QStringLiteral("Pair"));
    vm->renameGroup(pair());
    EXPECT_EQ(vm->groupName(groupID), QStringLiteral("Pair"));
    vm->renameGroup(pair());
    EXPECT_EQ(vm->groupName(groupID), QStringLiteral(" Holiday "));
    // Each dialog was offered "Pair", because the name had not changed before the third answer.
    EXPECT_EQ(dialogs->renameCalls, QStringList(3, QStringLiteral("Pair")));
}

} // namespace
