/*
 * Exercises the library of open and recently closed shelves through its whole life: creating,
 * filling, grouping, closing, restoring, trimming and storing. Shelves move from the open list to
 * the front of the recent list and back, and lastActiveID follows the shelf last worked on.
 * Operations that fail are expected to leave everything as it was, which the tests check by
 * comparing the whole library with a copy taken beforehand. Time and file existence are passed in
 * where the result depends on them, so the tests need no real files.
 */
#include "model/ShelfLibrary.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace pondry;

namespace {

// A fixed moment in the past, so that items stamped with the current time can be told apart from
// it.
const QDateTime kT0(QDate(2024, 5, 1), QTime(9, 0, 0), Qt::UTC);

ShelfItem item(const QString &path)
{
    return ShelfItem(QUuid::createUuid(), QUrl::fromLocalFile(path), std::nullopt, kT0,
                     ShelfItem::Origin::file);
}

QList<QUuid> ids(const QList<Shelf> &shelves)
{
    QList<QUuid> out;
    for (const Shelf &s : shelves)
        out << s.id;
    return out;
}

// The new shelf also becomes the active one, so the order in which a test creates shelves decides
// lastActiveID.
QUuid shelfWith(ShelfLibrary &lib, const QStringList &paths, bool pinned = false)
{
    QList<ShelfItem> items;
    for (const QString &p : paths)
        items << item(p);
    const QUuid id = lib.newShelf(items, ShelfSort::dateAdded);
    lib.setPinned(pinned, id);
    return id;
}

// These stand in for the file system when restoring, which asks the given function whether each
// URL still exists.
const auto kNothingExists = [](const QUrl &) { return false; };
const auto kEverythingExists = [](const QUrl &) { return true; };

} // namespace

TEST(ShelfLibrary, AddingSkipsDuplicatesAndFailsWhenNothingIsNew)
{
    ShelfLibrary lib;
    const QUuid target = shelfWith(lib, {"/f/a"});
    const QUuid other = shelfWith(lib, {"/f/z"});
    ASSERT_EQ(lib.lastActiveID, other);

    // The middle item's path is cleaned to /f/a when it is made, so it repeats what the shelf
    // already has.
    const QList<ShelfItem> three{item("/f/b"), item("/f/./a"), item("/f/c")};
    const auto result = lib.add(three, target);
    ASSERT_TRUE(result);
    // The result keeps the given order, and refused items come back as URLs rather than items.
    EXPECT_EQ(result->added, (QList<ShelfItem>{three[0], three[2]}));
    EXPECT_EQ(result->duplicates, QList<QUrl>{QUrl::fromLocalFile("/f/a")});
    EXPECT_EQ(lib.shelf(target)->items.size(), 3);
    EXPECT_EQ(lib.shelf(target)->items.last(), three[2]);
    // A successful add makes its shelf the active one; the shelf created last was active until
    // now.
    EXPECT_EQ(lib.lastActiveID, target);

    // Two given items with one URL: the first is added, the second refused.
    const auto twins = lib.add({item("/f/d"), item("/f/d")}, other);
    ASSERT_TRUE(twins);
    EXPECT_EQ(twins->added.size(), 1);
    EXPECT_EQ(twins->duplicates.size(), 1);

    // Failing changes nothing, not even the active shelf.
    ASSERT_EQ(lib.lastActiveID, other);
    const ShelfLibrary before = lib;
    const auto dup = lib.add({item("/f/b"), item("/f/c")}, target);
    ASSERT_FALSE(dup);
    EXPECT_EQ(dup.error(), ShelfLibrary::AddError::alreadyPresent);
    EXPECT_EQ(lib, before);

    // Adding an empty list to an open shelf succeeds, unlike a list in which everything is a
    // duplicate.
    const auto empty = lib.add({}, other);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->added.isEmpty() && empty->duplicates.isEmpty());
    EXPECT_EQ(lib.lastActiveID, other);

    // The closed shelf has an item and so still exists in the recent list, but add looks for its
    // target among the open shelves only.
    lib.close(other, false, kT0);
    const ShelfLibrary afterClose = lib;
    const auto closed = lib.add({item("/f/new")}, other);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error(), ShelfLibrary::AddError::shelfNotFound);
    EXPECT_EQ(lib, afterClose);
}

// What counts as already there is the shelf as it is now, whatever changed it since the last
// add and whichever copy of the library made that add.
TEST(ShelfLibrary, DuplicatesFollowTheShelfThroughEveryChange)
{
    ShelfLibrary lib;
    const QUuid target = shelfWith(lib, {"/f/a", "/f/b"});
    // True when the path was new to the target shelf in the given library.
    const auto added = [&target](ShelfLibrary &in, const QString &path) { return bool(in.add({item(path)}, target)); };

    ASSERT_TRUE(added(lib, "/f/x"));
    lib.removeItems({lib.shelf(target)->items.last().id}, target);
    EXPECT_TRUE(added(lib, "/f/x")) << "removed, so no longer there";

    // Item 1 is /f/b. Relinking frees its old URL and takes the new one, so the two checks below
    // have opposite results.
    lib.relinkItem(lib.shelf(target)->items[1].id, target, QUrl::fromLocalFile("/f/moved"));
    EXPECT_TRUE(added(lib, "/f/b")) << "relinked away";
    EXPECT_FALSE(added(lib, "/f/moved")) << "relinked to";

    // A copy that adds shares nothing of its items with the library it came from.
    ShelfLibrary copy = lib;
    ASSERT_TRUE(added(copy, "/f/only-in-copy"));
    // Had the two libraries shared a record of known URLs, the add in the copy would make this one
    // fail.
    EXPECT_TRUE(added(lib, "/f/only-in-copy"));
    EXPECT_FALSE(added(copy, "/f/only-in-copy"));

    // Items set directly, and another shelf in between.
    lib.open[0].items = {item("/f/set")};
    const QUuid other = shelfWith(lib, {"/f/a"});
    // Only the other shelf holds /f/a, which shows that duplicates are judged for each shelf on
    // its own.
    EXPECT_TRUE(lib.add({item("/f/a")}, target));
    EXPECT_FALSE(lib.add({item("/f/a")}, other));
    EXPECT_FALSE(added(lib, "/f/set"));
    EXPECT_FALSE(added(lib, "/f/a"));
    // These are /f/set and /f/a; the refused adds left nothing behind.
    EXPECT_EQ(lib.shelf(target)->items.size(), 2);
}

TEST(ShelfLibrary, NewShelvesTakeTheFirstFreeColourThenCycle)
{
    ShelfLibrary lib;
    lib.newShelf({}, ShelfSort::dateAdded, ShelfColor::blue);
    lib.newShelf({}, ShelfSort::dateAdded, ShelfColor::pink);
    // Appended directly because newShelf picks a colour when none is given. A shelf without a
    // colour must not use one up, so purple is still the first free one.
    lib.open.append(Shelf(QUuid::createUuid(), std::nullopt, {}, std::nullopt, false,
                          ShelfSort::dateAdded, kT0));
    EXPECT_EQ(lib.nextColor(), ShelfColor::purple);

    ShelfLibrary full;
    for (ShelfColor c : json::allCases<ShelfColor>())
        full.newShelf({}, ShelfSort::dateAdded, c);
    // With every colour in use the choice starts again at the first, and one more shelf moves it
    // on to purple.
    EXPECT_EQ(full.nextColor(), ShelfColor::blue);
    full.newShelf({}, ShelfSort::dateAdded);
    EXPECT_EQ(full.open.last().color, ShelfColor::blue);
    EXPECT_EQ(full.nextColor(), ShelfColor::purple);
}

TEST(ShelfLibrary, NewShelfKeepsTheFirstOfRepeatedUrls)
{
    ShelfLibrary lib;
    const ShelfItem first = item("/f/a");
    // The repeated item has its own identifier, so comparing with first below shows which of the
    // two was kept.
    const QUuid id = lib.newShelf({first, item("/f/a"), item("/f/b")}, ShelfSort::size);
    const Shelf *s = lib.shelf(id);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->items.size(), 2);
    EXPECT_EQ(s->items.first(), first);
    EXPECT_EQ(s->sort, ShelfSort::size);
    EXPECT_FALSE(s->isPinned || s->customName || s->closedAt);
}

TEST(ShelfLibrary, ClosingKeepsShelvesWithItemsOrPinAndMovesTheActiveShelf)
{
    // Clearing happens before the decision to keep: an unpinned shelf whose items are cleared is
    // empty and vanishes, while a pinned one goes to the recent list without its items.
    const struct
    {
        const char *what;
        bool hasItems;
        bool pinned;
        bool clearing;
        bool kept;
    } cases[] = {
        {"empty unpinned", false, false, false, false},
        {"empty pinned", false, true, false, true},
        {"items, cleared", true, false, true, false},
        {"items", true, false, false, true},
        {"pinned, cleared", true, true, true, true},
    };
    for (const auto &c : cases) {
        ShelfLibrary lib;
        const QUuid id = shelfWith(lib, c.hasItems ? QStringList{"/f/a"} : QStringList{}, c.pinned);
        // Both fields are set so that the test can see closing reset the retracted state but keep
        // the frame for a later restore.
        lib.update(id, [](Shelf &s) {
            s.isRetracted = true;
            s.frame = CodableRect{1, 2, 3, 4};
        });
        lib.close(id, c.clearing, kT0);
        EXPECT_TRUE(lib.open.isEmpty()) << c.what;
        EXPECT_FALSE(lib.lastActiveID) << c.what;
        ASSERT_EQ(lib.recent.size(), c.kept ? 1 : 0) << c.what;
        if (c.kept) {
            const Shelf &s = lib.recent.first();
            EXPECT_EQ(s.closedAt, kT0);
            EXPECT_FALSE(s.isRetracted);
            EXPECT_EQ(s.frame, (CodableRect{1, 2, 3, 4}));
            EXPECT_EQ(s.items.isEmpty(), c.clearing || !c.hasItems) << c.what;
        }
    }

    // Closing the active shelf hands over to the last one still open, here c. Closing b, which is
    // not active, or an unknown identifier leaves the active shelf alone.
    ShelfLibrary lib;
    const QUuid a = shelfWith(lib, {"/f/a"});
    const QUuid b = shelfWith(lib, {"/f/b"});
    const QUuid c = shelfWith(lib, {"/f/c"});
    lib.lastActiveID = a;
    lib.close(a, false, kT0);
    EXPECT_EQ(lib.lastActiveID, c);
    lib.close(b, false, kT0);
    EXPECT_EQ(lib.lastActiveID, c);
    lib.close(QUuid::createUuid(), false, kT0);
    EXPECT_EQ(lib.lastActiveID, c);
}

TEST(ShelfLibrary, TrimmingDropsTheOldestUnpinnedAndKeepsPinnedAnywhere)
{
    ShelfLibrary lib;
    QList<QUuid> pinned;
    for (int i = 0; i < 22; ++i) {
        // Two pinned shelves, one of them the very oldest, come on top of 20 unpinned ones. All 22
        // stay, because pinned shelves do not count towards the limit of 20.
        const bool pin = i == 0 || i == 10;
        const QUuid id = shelfWith(lib, {QStringLiteral("/f/%1").arg(i)}, pin);
        if (pin)
            pinned << id;
        lib.close(id, false, kT0.addSecs(i));
    }
    ASSERT_EQ(lib.recent.size(), 22);
    // The newest comes first, so index 21 is the pinned shelf 0 and index 20 is shelf 1, the
    // oldest that may be dropped.
    const QUuid oldestUnpinned = lib.recent[20].id;
    const QUuid one = shelfWith(lib, {"/f/more"});
    lib.close(one, false, kT0.addSecs(100));
    // One came in and one went out, so the total is unchanged: 20 unpinned and 2 pinned.
    EXPECT_EQ(lib.recent.size(), 22);
    EXPECT_EQ(lib.recent.first().id, one);
    EXPECT_FALSE(ids(lib.recent).contains(oldestUnpinned));
    for (const QUuid &p : pinned)
        EXPECT_TRUE(ids(lib.recent).contains(p));
}

TEST(ShelfLibrary, CloseAllPutsTheOpenShelvesFirstInTheirOrder)
{
    ShelfLibrary lib;
    const QUuid older = shelfWith(lib, {"/f/old"});
    lib.close(older, false, kT0);
    const QUuid a = shelfWith(lib, {"/f/a"});
    const QUuid b = shelfWith(lib, {"/f/b"});
    const QUuid c = shelfWith(lib, {"/f/c"});
    lib.closeAll();
    // The open shelves keep their own order ahead of older, although closing them one at a time
    // from the first would reverse them.
    EXPECT_EQ(ids(lib.recent), (QList<QUuid>{a, b, c, older}));
    EXPECT_TRUE(lib.open.isEmpty());
    EXPECT_FALSE(lib.lastActiveID);

    // A stored active identifier that names no open shelf is left alone.
    ShelfLibrary stale;
    shelfWith(stale, {"/f/x"});
    const QUuid nowhere = QUuid::createUuid();
    stale.lastActiveID = nowhere;
    stale.closeAll();
    EXPECT_EQ(stale.lastActiveID, nowhere);
}

TEST(ShelfLibrary, CloseAllMatchesClosingEachShelfFromTheLast)
{
    // More shelves than the recent list keeps, pinned and empty ones among them, some already
    // recent under the same identifier, and the active one in the middle.
    ShelfLibrary lib;
    QList<QUuid> reopened;
    for (int i = 0; i < 30; ++i) {
        // Shelves 0, 7, 14, 21 and 28 are empty, and every fourth one is pinned. Shelves such as 7
        // are therefore dropped on closing, while 0 and 28 are empty but kept.
        const QUuid id = shelfWith(lib, i % 7 == 0 ? QStringList{} : QStringList{QStringLiteral("/f/%1").arg(i)},
                                   i % 4 == 0);
        // Every fifth shelf is closed early. Each of these has items or a pin, so it is certain to
        // be in the recent list when the next loop looks for it there and uses the result without
        // a check. The six are also too few to cause trimming.
        if (i % 5 == 0) {
            lib.close(id, false, kT0);
            reopened.append(id);
        }
    }
    for (const QUuid &id : reopened) {
        // A copy stays behind in the recent list, as a restore that failed half-way could leave.
        Shelf copy = *std::find_if(lib.recent.cbegin(), lib.recent.cend(), [&](const Shelf &s) { return s.id == id; });
        // The copy has to look like an open shelf, which has no closing time.
        copy.closedAt.reset();
        lib.open.append(copy);
    }
    // With 24 shelves left open and 6 copies added, this is index 15 of 30.
    lib.lastActiveID = lib.open[lib.open.size() / 2].id;

    ShelfLibrary oneByOne = lib;
    // One shared time keeps the comparison from depending on the clock moving between the two
    // runs.
    const QDateTime at = currentWholeSecondUtc();
    // Each closed shelf goes to the front of the recent list, so going from last to first ends in
    // the open order. Counting down also keeps the index valid as shelves leave the list.
    for (qsizetype i = oneByOne.open.size() - 1; i >= 0; --i)
        oneByOne.close(oneByOne.open[i].id, false, at);
    lib.closeAll(at);
    EXPECT_EQ(lib, oneByOne);
}

TEST(ShelfLibrary, RestoringBringsBackSurvivingFilesOrFails)
{
    ShelfLibrary lib;
    const QUuid gone = shelfWith(lib, {"/f/a", "/f/b"});
    lib.update(gone, [](Shelf &s) { s.customName = QStringLiteral("Trip"); });
    lib.close(gone, false, kT0);

    const ShelfLibrary before = lib;
    // An unpinned shelf with no surviving file is not restored, and it stays in the recent list
    // for another try.
    const auto missing = lib.restore(gone, kNothingExists);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), ShelfLibrary::RestoreError::filesMissing);
    EXPECT_EQ(lib, before);

    // One surviving file is enough. The shelf returns under its old identifier with just that
    // item, and it becomes the active one.
    const auto partly = lib.restore(gone, [](const QUrl &u) { return u.path() == "/f/b"; });
    ASSERT_TRUE(partly);
    EXPECT_EQ(*partly, gone);
    EXPECT_TRUE(lib.recent.isEmpty());
    const Shelf *back = lib.shelf(gone);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->items.size(), 1);
    EXPECT_EQ(back->customName, QStringLiteral("Trip"));
    EXPECT_FALSE(back->closedAt);
    EXPECT_EQ(lib.lastActiveID, gone);

    // A pinned shelf is worth restoring even when empty, so the same missing files that failed
    // above are no error here.
    lib.setPinned(true, gone);
    lib.close(gone, false, kT0);
    const auto pinned = lib.restore(gone, kNothingExists);
    ASSERT_TRUE(pinned);
    EXPECT_TRUE(lib.shelf(gone)->items.isEmpty());

    // An identifier not in the recent list gives a different error from a shelf whose files are
    // gone.
    EXPECT_EQ(lib.restore(QUuid::createUuid(), kEverythingExists).error(),
              ShelfLibrary::RestoreError::nothingToRestore);
}

TEST(ShelfLibrary, RestoreLastTriesOnlyTheNewest)
{
    ShelfLibrary lib;
    EXPECT_EQ(lib.restoreLast(kEverythingExists).error(), ShelfLibrary::RestoreError::nothingToRestore);
    const QUuid older = shelfWith(lib, {"/keep/a"});
    lib.close(older, false, kT0);
    const QUuid newest = shelfWith(lib, {"/gone/b"});
    lib.close(newest, false, kT0);
    const auto onlyKeep = [](const QUrl &u) { return u.path().startsWith("/keep/"); };
    // The older shelf could be restored, but restoreLast does not skip ahead to it; it reports the
    // failure of the newest. Only after that one is removed does the older shelf get its turn.
    EXPECT_EQ(lib.restoreLast(onlyKeep).error(), ShelfLibrary::RestoreError::filesMissing);
    lib.removeRecent(newest);
    EXPECT_EQ(*lib.restoreLast(onlyKeep), older);
}

TEST(ShelfLibrary, RecentListEditing)
{
    ShelfLibrary lib;
    // The three shelves cover the ways unpinning can go: one that only its pin keeps in the list,
    // one never pinned, and one that its items would keep anyway.
    const QUuid emptyPinned = shelfWith(lib, {}, true);
    const QUuid withItems = shelfWith(lib, {"/f/a"});
    const QUuid pinnedItems = shelfWith(lib, {"/f/b"}, true);
    lib.closeAll();
    ASSERT_EQ(lib.recent.size(), 3);
    EXPECT_EQ(ids(lib.pinnedShelves()), (QList<QUuid>{emptyPinned, pinnedItems}));

    // setPinned also reaches shelves in the recent list. Losing the pin leaves this shelf in place
    // because it has items, while the empty one below goes at once.
    lib.setPinned(false, pinnedItems);
    EXPECT_TRUE(ids(lib.recent).contains(pinnedItems));
    lib.setPinned(false, emptyPinned);
    EXPECT_FALSE(ids(lib.recent).contains(emptyPinned));

    lib.setPinned(true, withItems);
    // Clearing spares pinned shelves, so the one just pinned survives and pinnedItems, unpinned
    // above, does not.
    lib.clearRecent();
    EXPECT_EQ(ids(lib.recent), QList<QUuid>{withItems});
    // Removing a shelf by its identifier works even though it is pinned.
    lib.removeRecent(withItems);
    EXPECT_TRUE(lib.recent.isEmpty());

    // Unpinning never trims, even past the limit.
    for (int i = 0; i < 21; ++i)
        lib.close(shelfWith(lib, {QStringLiteral("/f/%1").arg(i)}, i == 0), false, kT0);
    ASSERT_EQ(lib.recent.size(), 21);
    // The last entry is the first shelf closed and the only pinned one. Unpinning it makes 21
    // unpinned shelves, one over the limit, and the list still keeps them all.
    lib.setPinned(false, lib.recent.last().id);
    EXPECT_EQ(lib.recent.size(), 21);
}

TEST(ShelfLibrary, ItemOperationsActOnOpenShelvesOnly)
{
    ShelfLibrary lib;
    const QUuid id = shelfWith(lib, {"/f/a", "/f/b", "/f/c"});
    const QList<ShelfItem> items = lib.shelf(id)->items;

    // The unknown identifier is ignored and does not stop the other item from being removed.
    lib.removeItems({items[1].id, QUuid::createUuid()}, id);
    EXPECT_EQ(lib.shelf(id)->items, (QList<ShelfItem>{items[0], items[2]}));

    // The new URL is standardised just as it is when an item is made.
    lib.relinkItem(items[0].id, id, QUrl::fromLocalFile("/g/../g/a2"));
    EXPECT_EQ(lib.shelf(id)->items[0].url, QUrl::fromLocalFile("/g/a2"));
    lib.relinkItem(items[0].id, id, QUrl::fromLocalFile("/g/a3"), QByteArray("mark"));
    // With no bookmark given, the earlier one is kept rather than cleared.
    lib.relinkItem(items[0].id, id, QUrl::fromLocalFile("/g/a4"));
    EXPECT_EQ(lib.shelf(id)->items[0].bookmark, QByteArray("mark"));
    EXPECT_EQ(lib.shelf(id)->items[0].id, items[0].id);

    // An open shelf stays open when it loses all its items; emptiness matters only on closing and
    // in the recent list.
    lib.clearItems(id);
    EXPECT_TRUE(lib.shelf(id)->items.isEmpty());
    EXPECT_TRUE(lib.shelf(id) != nullptr);

    const QUuid closed = shelfWith(lib, {"/f/z"});
    lib.close(closed, false, kT0);
    // The shelf is now in the recent list, where none of the following three calls may touch it.
    const ShelfLibrary before = lib;
    lib.clearItems(closed);
    lib.removeItems({lib.recent.first().items.first().id}, closed);
    lib.update(closed, [](Shelf &s) { s.customName = QStringLiteral("x"); });
    EXPECT_EQ(lib, before);
}

TEST(ShelfLibrary, SpinOffCopiesOrMovesIntoANewActiveShelf)
{
    for (bool moving : {false, true}) {
        ShelfLibrary lib;
        const QUuid source = shelfWith(lib, {"/f/a", "/f/b", "/f/c"});
        // A different sort from the one shelfWith uses, so the check below shows that the new
        // shelf takes it from the source.
        lib.update(source, [](Shelf &s) { s.sort = ShelfSort::kind; });
        const QList<ShelfItem> items = lib.shelf(source)->items;
        // items was copied before the grouping, so it still holds the ungrouped originals.
        // Grouping the two here lets the test show that spun-off copies do not carry the group
        // along.
        lib.groupItems({items[0].id, items[2].id}, source, QUuid::createUuid(), "G");
        const Shelf sourceBefore = *lib.shelf(source);

        // When none of the identifiers is on the source shelf there is nothing to spin off, and no
        // shelf is made.
        EXPECT_FALSE(lib.spinOff({QUuid::createUuid()}, source, moving));
        const auto spun = lib.spinOff({items[0].id, items[2].id}, source, moving);
        ASSERT_TRUE(spun);
        EXPECT_EQ(lib.lastActiveID, *spun);
        const Shelf *made = lib.shelf(*spun);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->sort, ShelfSort::kind);
        EXPECT_NE(made->color, lib.shelf(source)->color);
        ASSERT_EQ(made->items.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const ShelfItem &copy = made->items[i];
            // The first and third items were taken, so index 0 maps to 0 and index 1 maps to 2.
            const ShelfItem &original = items[i * 2];
            EXPECT_NE(copy.id, original.id);
            EXPECT_EQ(copy.url, original.url);
            EXPECT_FALSE(copy.groupID || copy.groupName);
            // The copies are stamped with the current time instead of keeping the originals' date.
            EXPECT_GT(copy.addedAt, kT0);
        }
        // Moving takes the two items off the source and leaves only the middle one. Copying leaves
        // the source shelf exactly as it was, group included.
        if (moving)
            EXPECT_EQ(lib.shelf(source)->items, QList<ShelfItem>{sourceBefore.items[1]});
        else
            EXPECT_EQ(*lib.shelf(source), sourceBefore);
    }
}

TEST(ShelfLibrary, GroupsNeedTwoMembersAndCanBeRenamedAndDissolved)
{
    ShelfLibrary lib;
    const QUuid id = shelfWith(lib, {"/f/a", "/f/b", "/f/c"});
    const QList<ShelfItem> items = lib.shelf(id)->items;
    const QUuid group = QUuid::createUuid();

    const ShelfLibrary before = lib;
    // Only one of the two identifiers is on the shelf. Members are counted after unknown ones are
    // left out, so this is too few for a group.
    EXPECT_FALSE(lib.groupItems({items[0].id, QUuid::createUuid()}, id, group, "One"));
    EXPECT_EQ(lib, before);

    EXPECT_EQ(lib.groupItems({items[0].id, items[2].id}, id, group, ""), group);
    // The empty name is stored as given and is not replaced by a default.
    EXPECT_EQ(lib.shelf(id)->items[0].groupName, QString(""));
    lib.renameGroup(group, id, "Photos");
    EXPECT_EQ(lib.shelf(id)->items[2].groupName, QString("Photos"));
    EXPECT_FALSE(lib.shelf(id)->items[1].groupID);

    // The former members come back in shelf order. Ungrouping removes both the identifier and the
    // name, so the items equal the originals again.
    EXPECT_EQ(lib.ungroup(group, id), (QList<QUuid>{items[0].id, items[2].id}));
    EXPECT_EQ(lib.shelf(id)->items, items);
    EXPECT_TRUE(lib.ungroup(group, QUuid::createUuid()).isEmpty());
}

TEST(ShelfLibrary, FileRoundTripsAndNeedsBothLists)
{
    ShelfLibrary lib;
    const QUuid a = shelfWith(lib, {"/f/a"});
    shelfWith(lib, {"/f/b"}, true);
    lib.close(a, false, kT0);
    ShelfLibrary back;
    ASSERT_TRUE(json::fromBytes(json::toBytes(lib), back));
    EXPECT_EQ(back, lib);
    EXPECT_EQ(qHash(back), qHash(lib));

    // lastActiveID may be missing and unknown keys are ignored. back still holds the earlier
    // library, so decoding has to replace its shelves and active identifier.
    ASSERT_TRUE(json::fromBytes(R"({"open": [], "recent": [], "other": 1})", back));
    EXPECT_EQ(back, ShelfLibrary());
    EXPECT_FALSE(json::fromBytes(R"({"open": []})", back));
    EXPECT_FALSE(json::fromBytes(R"({"recent": []})", back));
    // An optional value that is present but malformed fails the whole library, unlike one that is
    // missing.
    EXPECT_FALSE(json::fromBytes(R"({"open": [], "recent": [], "lastActiveID": "x"})", back));
}

// A frame or open size holding NaN or infinity could never be saved again; the change that
// would bring one in is refused whole.
TEST(ShelfLibrary, UpdateRefusesGeometryThatIsNotFinite)
{
    ShelfLibrary lib;
    const QUuid id = shelfWith(lib, {"/f/a"});
    // This also gives the shelf the frame that the second change below reaches into; without it
    // there would be nothing to modify.
    EXPECT_TRUE(lib.update(id, [](Shelf &s) { s.frame = CodableRect{1, 2, 300, 200}; }));
    // update returns false both for an unknown shelf and for a refused change.
    EXPECT_FALSE(lib.update(QUuid::createUuid(), [](Shelf &s) { s.customName = QStringLiteral("x"); }));
    const ShelfLibrary before = lib;

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::function<void(Shelf &)> changes[] = {
        [&](Shelf &s) { s.frame = CodableRect{nan, 2, 300, 200}; },
        [&](Shelf &s) { s.frame->height = -inf; },
        [&](Shelf &s) { s.openSize = CodableRect{0, 0, inf, 400}; },
    };
    for (const auto &change : changes) {
        // The name is valid on its own and is set before the bad geometry. Comparing with the copy
        // shows that it is dropped too, so a change is applied completely or not at all.
        EXPECT_FALSE(lib.update(id, [&](Shelf &s) {
            s.customName = QStringLiteral("renamed");
            change(s);
        }));
        EXPECT_EQ(lib, before);
    }
}

// A library that does not decode as a whole keeps the shelves whose own fields decode, each with
// the items that do.
TEST(ShelfLibrary, SalvageKeepsTheShelvesAndItemsThatDecode)
{
    ShelfLibrary lib;
    shelfWith(lib, {"/f/a", "/f/b", "/f/c"});
    shelfWith(lib, {"/f/d"});
    const QUuid closed = shelfWith(lib, {"/f/e"});
    lib.close(closed, false, kT0);

    // The arrays and objects taken out of the tree are copies. Each edited piece must therefore be
    // put back into its parent, from the item up to the open list, or the tree would keep its good
    // data.
    QJsonObject tree = json::encode(lib).toObject();
    QJsonArray open = tree.value(QStringLiteral("open")).toArray();
    QJsonObject first = open.at(0).toObject();
    QJsonArray items = first.value(QStringLiteral("items")).toArray();
    QJsonObject badItem = items.at(1).toObject();
    badItem.insert(QStringLiteral("origin"), QStringLiteral("teleported")); // from a newer version
    items.replace(1, badItem);
    first.insert(QStringLiteral("items"), items);
    open.replace(0, first);
    QJsonObject second = open.at(1).toObject();
    // A sort given as a number breaks one of the shelf's own fields, so the whole shelf is lost
    // and not just that setting.
    second.insert(QStringLiteral("sort"), 3);
    open.replace(1, second);
    tree.insert(QStringLiteral("open"), open);
    tree.insert(QStringLiteral("lastActiveID"), QStringLiteral("not an id"));

    ShelfLibrary whole;
    // Decoding strictly must fail first, otherwise the test would not show that salvaging achieves
    // more.
    EXPECT_FALSE(json::decode(tree, whole));
    ShelfLibrary kept;
    ASSERT_TRUE(ShelfLibrary::salvage(tree, kept));
    ShelfLibrary expected = lib;
    // The item is removed before the shelf, though both use index 1: one is the bad item of the
    // first shelf, the other the second shelf itself. The closed shelf in the recent list comes
    // through untouched.
    expected.open[0].items.removeAt(1);
    expected.open.removeAt(1);
    // An active identifier that cannot be read is dropped without costing any shelves.
    expected.lastActiveID.reset();
    EXPECT_EQ(kept, expected);

    // Salvaging still fails when the input is not an object or has no usable list of shelves.
    EXPECT_FALSE(ShelfLibrary::salvage(QJsonArray(), kept));
    EXPECT_FALSE(ShelfLibrary::salvage(QJsonObject{{QStringLiteral("open"), 1}}, kept));
}
