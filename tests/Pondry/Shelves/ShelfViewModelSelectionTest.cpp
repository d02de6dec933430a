/*
 * Drives a ShelfViewModel with clicks, arrow keys, pointer rests and key actions, then checks
 * which items end up selected, peeked at or handed to an action. Many tests open a shelf of eight
 * files and name items by position, so {2, 5} means the second and the fifth file. Selections are
 * compared as sets of ids and action targets as ordered lists, read from the recording double in
 * the base fixture. Changes to the shelf itself are made on a copy of the model's library and take
 * effect with setLibrary, behind the view model's back.
 */
#include "Pondry/Shelves/ShelfViewModelTestFixture.h"

using namespace pondry;
using namespace pondry::test;
using Mode = ShelfViewModel::Mode;

namespace {

// Keeps its own copies of the opened items, so item(3) can still be named after the shelf has lost
// it.
class ShelfViewModelSelection : public ShelfViewModelTest
{
protected:
    // Eight files, in date order: item(1) .. item(8).
    void openEight()
    {
        // fileItem dates each file one second after the one before, so the position in m_items is
        // also the place in a shelf sorted by date added.
        for (int i = 1; i <= 8; ++i)
            m_items.append(fileItem(QStringLiteral("f%1.txt").arg(i)));
        open(m_items);
    }
    // Positions count from 1, so item(1) is m_items[0]. openEight must have run first, and n must
    // lie between 1 and 8, because at() does not accept an index outside the list.
    const ShelfItem &item(int n) const { return m_items.at(n - 1); }
    QSet<QUuid> ids(std::initializer_list<int> numbers) const
    {
        QSet<QUuid> set;
        for (int n : numbers)
            set.insert(item(n).id);
        return set;
    }
    // Both ends are included: range(2, 7) holds six ids and range(4, 4) one.
    QSet<QUuid> range(int from, int to) const
    {
        QSet<QUuid> set;
        for (int n = from; n <= to; ++n)
            set.insert(item(n).id);
        return set;
    }
    QList<ShelfItem> m_items;
};

// One row of the click table. The expected selection is the union of a range and loose extras, so
// long runs stay short to write. The initializer_list members only refer to arrays that live as
// long as the table they are written in, so write rows in place rather than returning or copying
// them from a helper.
struct ClickCase
{
    const char *name;
    std::initializer_list<int> before;
    int clicked;
    Qt::KeyboardModifiers modifiers;
    std::pair<int, int> expectedRange; // from, to; {0, 0} for none
    std::initializer_list<int> expectedExtra;
};

TEST_F(ShelfViewModelSelection, SingleClicksFollowCtrlThenShiftThenPlain)
{
    openEight();
    // Shift measures from the topmost selected item. With {2, 5} selected, a shift click on 7
    // gives 2 to 7, while one on 1 gives 1 to 2 and drops 5.
    const ClickCase cases[] = {
        {"plain replaces", {2, 5}, 3, Qt::NoModifier, {3, 3}, {}},
        {"ctrl deselects a selected item", {2, 5}, 5, Qt::ControlModifier, {2, 2}, {}},
        {"ctrl with nothing selected selects only it", {}, 4, Qt::ControlModifier, {4, 4}, {}},
        {"ctrl adds", {2}, 6, Qt::ControlModifier, {2, 2}, {6}},
        {"shift with nothing selected is a plain click", {}, 4, Qt::ShiftModifier, {4, 4}, {}},
        {"shift extends from the topmost selected item downwards", {2, 5}, 7, Qt::ShiftModifier, {2, 7}, {}},
        {"shift extends upwards", {2, 5}, 1, Qt::ShiftModifier, {1, 2}, {}},
        {"ctrl wins over shift", {2, 5}, 7, Qt::ControlModifier | Qt::ShiftModifier, {2, 2}, {5, 7}},
    };
    for (const ClickCase &c : cases) {
        // Sets the whole selection again, so no row depends on the result of the row before it.
        vm->setSelection(ids(c.before));
        vm->itemClicked(item(c.clicked), c.modifiers, 1);
        // For the row with both modifiers this is range(2, 2) joined with {5, 7}, that is {2, 5,
        // 7}: item 7 is added and nothing between is filled in.
        QSet<QUuid> expected = range(c.expectedRange.first, c.expectedRange.second) | ids(c.expectedExtra);
        EXPECT_EQ(vm->selection(), expected) << c.name;
        // A single click leaves the stack view as it is, unlike an arrow key, which opens the
        // detail view.
        EXPECT_EQ(vm->mode(), Mode::stack) << c.name;
    }
    EXPECT_TRUE(actions.performed.isEmpty());
}

TEST_F(ShelfViewModelSelection, ShiftClickOnAnItemThatIsNotOnTheShelfIsAPlainClick)
{
    openEight();
    vm->setSelection(ids({2}));
    ShelfItem stranger = item(5);
    stranger.addedAt = stranger.addedAt.addSecs(1); // not equal to the shelf's item any more
    // The copy keeps the id of item 5 but differs in its date. Were it matched by id, the shift
    // click would select 2 to 5 instead of this item alone.
    vm->itemClicked(stranger, Qt::ShiftModifier, 1);
    EXPECT_EQ(vm->selection(), QSet<QUuid>{stranger.id});
}

TEST_F(ShelfViewModelSelection, DoubleClickSelectsAndRunsWhatTheSettingSays)
{
    const ShelfItem file = fileItem("a.txt");
    const ShelfItem folder = folderItem("Photos");
    open({file, folder});
    // An empty action means that the double click must perform nothing, and browses says whether
    // the clicked folder becomes the folder path.
    struct Case
    {
        const char *name;
        AppSettings::DoubleClickFiles setting;
        Mode mode;
        ShelfItem clicked;
        std::optional<ActionID> action;
        bool browses;
    };
    // The setting "open" has two meanings for a folder: in the detail view it is browsed and no
    // action runs, in the stack view the open action runs. Quick look on a folder in the detail
    // view shows that browsing belongs to "open" alone.
    const Case cases[] = {
        {"open a file", AppSettings::DoubleClickFiles::open, Mode::detail, file, ActionID::open, false},
        {"browse a folder in detail", AppSettings::DoubleClickFiles::open, Mode::detail, folder, std::nullopt, true},
        {"open a folder from the stack", AppSettings::DoubleClickFiles::open, Mode::stack, folder, ActionID::open,
         false},
        {"quick look", AppSettings::DoubleClickFiles::quickLook, Mode::detail, folder, ActionID::quickLook, false},
        {"reveal", AppSettings::DoubleClickFiles::reveal, Mode::stack, file, ActionID::reveal, false},
        {"nothing", AppSettings::DoubleClickFiles::nothing, Mode::detail, file, std::nullopt, false},
    };
    for (const Case &c : cases) {
        editSettings([&](AppSettings &s) { s.doubleClickFiles = c.setting; });
        // The browsing row leaves the view model inside the folder. Without this reset the next
        // row would click there instead of on the shelf.
        vm->setFolderPath({});
        vm->setMode(c.mode);
        // Both items are selected and the click below carries Shift, so a selection of one id
        // shows that a double click replaces the selection and ignores the modifier.
        vm->setSelection({file.id, folder.id});
        actions.performed.clear();
        vm->itemClicked(c.clicked, Qt::ShiftModifier, 2);
        EXPECT_EQ(vm->selection(), QSet<QUuid>{c.clicked.id}) << c.name;
        if (c.action) {
            // Must be an ASSERT: the lines below read performed[0], which does not exist if
            // nothing ran.
            ASSERT_EQ(actions.performed.size(), 1) << c.name;
            EXPECT_EQ(actions.performed[0].action, *c.action) << c.name;
            EXPECT_EQ(actions.performed[0].items, QList<ShelfItem>{c.clicked}) << c.name;
        } else {
            EXPECT_TRUE(actions.performed.isEmpty()) << c.name;
        }
        EXPECT_EQ(vm->folderPath(), c.browses ? QList<QUrl>{folder.url} : QList<QUrl>{}) << c.name;
    }
}

TEST_F(ShelfViewModelSelection, DoubleClickUnderAnActionOverrideActsOnTheClickedItemAlone)
{
    const ShelfItem a = fileItem("a.txt");
    const ShelfItem dropped = fileItem("dropped.txt");
    open({a});
    // The override names a file that is not on the shelf, so the recorded items tell whether the
    // action used it or the clicked item.
    vm->setActionOverride(QList<ShelfItem>{dropped});
    vm->itemClicked(a, Qt::NoModifier, 2);
    ASSERT_EQ(actions.performed.size(), 1);
    EXPECT_EQ(actions.performed[0].items, QList<ShelfItem>{a});
}

// Regression: entries of a browsed folder went into the shelf's selection, where they matched no
// item, so the next action meant for them ran on every item of the shelf.
TEST_F(ShelfViewModelSelection, FolderBrowserEntriesKeepASelectionOfTheirOwn)
{
    const ShelfItem a = fileItem("a.txt");
    const ShelfItem folder = folderItem("Docs");
    open({a, folder});
    vm->setMode(Mode::detail);
    vm->setSelection({a.id});
    // With the settings left at their defaults, this enters the folder. It also moves the shelf's
    // selection from a to the folder, which the later check of vm->selection() relies on.
    vm->itemClicked(folder, Qt::NoModifier, 2);
    ASSERT_EQ(vm->folderPath(), QList<QUrl>{folder.url});
    actions.performed.clear();

    const ShelfItem one = fileItem("Docs/one.txt");
    const ShelfItem two = fileItem("Docs/two.txt");
    const ShelfItem three = fileItem("Docs/three.txt");
    // The test supplies the entries itself. Their order matters, since the shift click below fills
    // in what lies between one and three.
    vm->setFolderEntries({one, two, three});
    vm->itemClicked(one, Qt::NoModifier, 1);
    vm->itemClicked(three, Qt::ShiftModifier, 1);
    EXPECT_EQ(vm->folderSelection(), (QList<ShelfItem>{one, two, three}));
    // Takes the middle entry out again, so that a list with a gap is what the keys get later.
    vm->itemClicked(two, Qt::ControlModifier, 1);
    EXPECT_EQ(vm->folderSelection(), (QList<ShelfItem>{one, three}));
    EXPECT_EQ(vm->selection(), QSet<QUuid>{folder.id}) << "the shelf's own selection is untouched";

    // Inside a folder the remove key must reach neither the browsed entries nor the shelf, so both
    // the record and the shelf's item ids are checked.
    vm->performFromKeys(ActionID::remove);
    EXPECT_TRUE(actions.performed.isEmpty());
    EXPECT_EQ(shelfItemIDs(), (QList<QUuid>{a.id, folder.id}));

    // Both keys must take the two selected entries, in the order of the folder, and not the folder
    // item that is still selected on the shelf.
    vm->performFromKeys(ActionID::copy);
    vm->performFromKeys(ActionID::quickLook);
    ASSERT_EQ(actions.performed.size(), 2);
    EXPECT_EQ(actions.performed[0].action, ActionID::copy);
    EXPECT_EQ(actions.performed[0].items, (QList<ShelfItem>{one, three}));
    EXPECT_EQ(actions.performed[1].action, ActionID::quickLook);
    EXPECT_EQ(actions.performed[1].items, (QList<ShelfItem>{one, three}));

    // A double click on a file in the browser opens that file only.
    actions.performed.clear();
    vm->itemClicked(two, Qt::NoModifier, 2);
    ASSERT_EQ(actions.performed.size(), 1);
    EXPECT_EQ(actions.performed[0].items, QList<ShelfItem>{two});

    // Another folder level starts with nothing selected; with nothing selected the keys do nothing.
    vm->goBack();
    EXPECT_TRUE(vm->folderSelection().isEmpty());
    actions.performed.clear();
    // Enters the folder again with no entry selected. The shelf still has two items, so an empty
    // record shows that copy does not fall back to them.
    vm->setFolderPath({folder.url});
    vm->performFromKeys(ActionID::copy);
    EXPECT_TRUE(actions.performed.isEmpty());
}

TEST_F(ShelfViewModelSelection, KeysOutsideAFolderActOnTheTargetsAndSpaceOnThePeekedItem)
{
    openEight();
    // With nothing selected, the peeked item 3 is what Space takes. Once 1 and 2 are selected
    // below, they win, although the test never clears the peek.
    vm->setPeekID(item(3).id);
    vm->performFromKeys(ActionID::quickLook);
    vm->setSelection(ids({1, 2}));
    vm->performFromKeys(ActionID::quickLook);
    vm->performFromKeys(ActionID::remove);
    ASSERT_EQ(actions.performed.size(), 3);
    EXPECT_EQ(actions.performed[0].items, QList<ShelfItem>{item(3)});
    EXPECT_EQ(actions.performed[1].items, (QList<ShelfItem>{item(1), item(2)}));
    EXPECT_EQ(actions.performed[2].action, ActionID::remove);
    EXPECT_EQ(actions.performed[2].items, (QList<ShelfItem>{item(1), item(2)}));
}

// Space and Delete take the same items, the ones the shelf draws picked out: after a click on a
// group opened it, the member under the pointer is framed, and Delete once took the whole shelf.
TEST_F(ShelfViewModelSelection, SpaceAndDeleteActOnWhatTheShelfShowsPickedOut)
{
    // Positions again stand for items. The group is made once for all rows, and groupOpen only
    // decides whether the view model has it open.
    struct Case
    {
        const char *name;
        bool groupOpen; // items 2, 3 and 4 are a group, opened
        std::optional<int> peeked;
        std::initializer_list<int> selected;
        std::initializer_list<int> expected;
    };
    // The rows fix an order of precedence: a selection first, then the item under the pointer,
    // then the members of an open group, and last the whole shelf. With the group open, 3 peeked
    // at and 4 selected, the answer is {4}.
    const Case cases[] = {
        {"nothing picked out", false, std::nullopt, {}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"the item the pointer rests on", false, 6, {}, {6}},
        {"a selection before the rested-on item", false, 6, {1, 2}, {1, 2}},
        {"an open group's member under the pointer", true, 3, {}, {3}},
        {"an open group with nothing rested on", true, std::nullopt, {}, {2, 3, 4}},
        {"a selection inside an open group", true, 3, {4}, {4}},
    };
    openEight();
    const QUuid group = QUuid::createUuid();
    // Grouping happens on a copy of the library, and the view model sees it only after setLibrary.
    ShelfLibrary library = model->library();
    library.groupItems(ids({2, 3, 4}), shelfID, group, QStringLiteral("Trio"));
    model->setLibrary(library);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The view model is carried from row to row, so each row sets mode, open group, selection
        // and peek, even where the value is empty.
        vm->setMode(Mode::detail);
        vm->setOpenGroup(c.groupOpen ? std::optional<QUuid>(group) : std::nullopt);
        vm->setSelection(ids(c.selected));
        vm->setPeekID(c.peeked ? std::optional<QUuid>(item(*c.peeked).id) : std::nullopt);
        // Read from the shelf by id, because the copies in m_items date from before the grouping.
        // The result of find_if is used unchecked, so each expected position must still be on the
        // shelf.
        QList<ShelfItem> expected;
        for (int n : c.expected)
            expected.append(*std::find_if(shelf()->items.cbegin(), shelf()->items.cend(),
                                          [&](const ShelfItem &i) { return i.id == item(n).id; }));
        actions.performed.clear();
        vm->performFromKeys(ActionID::quickLook);
        // The double only records the removal, so the shelf keeps its eight items for the rows
        // that follow.
        vm->performFromKeys(ActionID::remove);
        ASSERT_EQ(actions.performed.size(), 2);
        EXPECT_EQ(actions.performed[0].items, expected) << "Space";
        EXPECT_EQ(actions.performed[1].action, ActionID::remove);
        EXPECT_EQ(actions.performed[1].items, expected) << "Delete";
    }
}

// Regression: a selection holding only ids of items gone by another road kept them, and the
// shelf's later selection logic treated the shelf as having a selection.
TEST_F(ShelfViewModelSelection, SelectionFollowsTheShelfsItemsOnEveryLibraryChange)
{
    openEight();
    vm->setSelection(ids({2, 3}));
    // Removes the item through the library and not through the view model, which has to drop the
    // id by itself: {2, 3} becomes {2}.
    ShelfLibrary library = model->library();
    library.removeItems({item(3).id}, shelfID);
    model->setLibrary(library);
    EXPECT_EQ(vm->selection(), ids({2}));
    EXPECT_EQ(vm->actionTargets(), QList<ShelfItem>{item(2)});

    library = model->library();
    library.removeItems({item(2).id}, shelfID);
    model->setLibrary(library);
    EXPECT_TRUE(vm->selection().isEmpty());
    // An empty selection means the whole shelf, and two of the eight items are gone, so six are
    // left.
    EXPECT_EQ(vm->actionTargets().size(), 6);

    vm->setSelection(ids({4}));
    // With the shelf itself gone from the library, the selected id 4 has nothing to refer to and
    // must go too.
    closeShelfInLibrary();
    EXPECT_TRUE(vm->selection().isEmpty());
}

TEST_F(ShelfViewModelSelection, SelectAllTakesEveryItemOfTheShelf)
{
    openEight();
    vm->selectAll();
    EXPECT_EQ(vm->selection(), range(1, 8));
    closeShelfInLibrary();
    // The view model outlives its shelf here, so selectAll must cope with a shelf that can no
    // longer be found.
    vm->selectAll();
    EXPECT_TRUE(vm->selection().isEmpty());
}

TEST_F(ShelfViewModelSelection, ArrowsWalkTheVisibleItemsAndStopAtTheEnds)
{
    openEight();
    struct Step
    {
        int by;
        int expected;
    };
    // With nothing selected, a step forward starts at the first item; further down, a step back
    // starts at the last.
    vm->moveSelection(+1);
    EXPECT_EQ(vm->selection(), ids({1}));
    EXPECT_EQ(vm->mode(), Mode::detail) << "an arrow opens the detail view";
    // The first step tries to leave the top: from item 1, -1 stays at 1. The next two walk on to 2
    // and 3.
    for (const Step step : {Step{-1, 1}, Step{+1, 2}, Step{+1, 3}}) {
        vm->moveSelection(step.by);
        EXPECT_EQ(vm->selection(), ids({step.expected}));
    }
    vm->setSelection({});
    vm->moveSelection(-1);
    EXPECT_EQ(vm->selection(), ids({8}));
    vm->moveSelection(+1);
    EXPECT_EQ(vm->selection(), ids({8}));
    // The step counts from the topmost selected item: 3 plus one is 4. Counting from 6 would give
    // 7.
    vm->setSelection(ids({3, 6}));
    vm->moveSelection(+1);
    EXPECT_EQ(vm->selection(), ids({4})) << "a multiple selection collapses to one item";
}

TEST_F(ShelfViewModelSelection, ArrowsInsideAnOpenGroupWalkItsMembersOnly)
{
    openEight();
    const QUuid group = QUuid::createUuid();
    ShelfLibrary library = model->library();
    library.groupItems(ids({3, 5}), shelfID, group, QStringLiteral("Pair"));
    model->setLibrary(library);

    // The walk goes 1, 2, 3, 5, because the group's members are visited together where item 3
    // stands. Item 4 comes only after them.
    for (int i = 0; i < 4; ++i)
        vm->moveSelection(+1);
    EXPECT_EQ(vm->selection(), ids({5})) << "a group stands for its members at its first member's place";

    vm->setOpenGroup(group);
    vm->setSelection({});
    // With the group open, a step back from nothing lands on its last member, 5, and not on item
    // 8.
    vm->moveSelection(-1);
    EXPECT_EQ(vm->selection(), ids({5}));
    // A step longer than the group stops at its first member.
    vm->moveSelection(-5);
    EXPECT_EQ(vm->selection(), ids({3}));
}

TEST_F(ShelfViewModelSelection, ArrowsOnAnEmptyShelfDoNothing)
{
    open({});
    // An arrow would otherwise open the detail view; with no item to move to, the mode has to stay
    // as it was.
    vm->moveSelection(+1);
    EXPECT_EQ(vm->mode(), Mode::stack);
    EXPECT_TRUE(vm->selection().isEmpty());
}

TEST_F(ShelfViewModelSelection, PeekShowsAfterAHalfSecondRest)
{
    openEight();
    vm->peek(item(1).id, true);
    // Leaving after 400 ms, before the half second is over, must cancel the pending preview, so
    // the further second brings nothing.
    advance(400ms);
    vm->peek(item(1).id, false);
    advance(1s);
    EXPECT_FALSE(vm->peekID()) << "left before the preview showed";

    vm->peek(item(2).id, true);
    advance(300ms);
    vm->peek(item(2).id, false);
    vm->peek(item(3).id, true);
    // The 300 ms spent on item 2 must not count for item 3. At 499 ms on item 3 nothing shows yet,
    // and one more millisecond completes the 500.
    advance(499ms);
    EXPECT_FALSE(vm->peekID());
    advance(1ms);
    EXPECT_EQ(vm->peekID(), item(3).id);
    EXPECT_EQ(vm->peekedItem(), item(3));

    vm->peek(item(1).id, false);
    EXPECT_EQ(vm->peekID(), item(3).id) << "leaving another item does not hide this preview";
    vm->peek(item(3).id, false);
    EXPECT_FALSE(vm->peekID());
}

TEST_F(ShelfViewModelSelection, PeekedItemIsNoneForAGroupOrAnItemThatWent)
{
    openEight();
    // An id that belongs to no item stands in for a group's id, which can be peeked at without
    // there being an item to return.
    vm->setPeekID(QUuid::createUuid());
    EXPECT_EQ(vm->peekedItem(), std::nullopt);
    // The peeked id is set while the item exists, and the removal follows, so the item must be
    // looked up on the current shelf.
    vm->setPeekID(item(2).id);
    ShelfLibrary library = model->library();
    library.removeItems({item(2).id}, shelfID);
    model->setLibrary(library);
    EXPECT_EQ(vm->peekedItem(), std::nullopt);
}

} // namespace
