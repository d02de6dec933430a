/*
 * Drives a shelf's view model through its actions, notices, closing rules and quick-action drops,
 * and checks what reaches the fakes around it. Tests open a shelf, change settings or the library
 * through the fixture, call the view model, then read the calls recorded in `actions`,
 * `host.closes` or `devices`. Delays are stepped with `advance()` to just before and exactly on
 * the limit, so a changed duration fails on one side or the other. The fakes keep their records
 * between cases of a loop, so loops clear `host.closes` or count on from the earlier case.
 */
#include "Pondry/Shelves/ShelfViewModelTestFixture.h"

using namespace pondry;
using namespace pondry::test;
using ShareState = ShelfViewModel::ShareState;

namespace {

class ShelfViewModelActions : public ShelfViewModelTest
{
protected:
    // The order a, b, c is both the shelf's order and ascending name order; the target tests rely
    // on it. The items are kept as members so that tests can select them by id and compare results
    // with them.
    void openABC(bool pinned = false)
    {
        a = fileItem("a.txt");
        b = fileItem("b.txt");
        c = fileItem("c.txt");
        open({a, b, c}, pinned);
    }
    ShelfItem a, b, c;
};

TEST_F(ShelfViewModelActions, TargetsAreTheOverrideElseTheSelectionInSortOrderElseEverything)
{
    openABC();
    EXPECT_EQ(vm->actionTargets(), (QList<ShelfItem>{a, b, c}));
    // Selected as c, b but expected as b, c: the selection decides which items are targets, the
    // shelf's sort decides their order.
    vm->setSelection({c.id, b.id});
    EXPECT_EQ(vm->actionTargets(), (QList<ShelfItem>{b, c}));
    const ShelfItem x = fileItem("x.txt");
    // The override need not be on the shelf: x was never added, yet it replaces the selected b and
    // c.
    vm->setActionOverride(QList<ShelfItem>{x});
    EXPECT_EQ(vm->actionTargets(), QList<ShelfItem>{x});
    // Clearing the override brings the selection back, since setting it did not touch the
    // selection. With names descending the same two items now come out as c, b.
    vm->setActionOverride(std::nullopt);
    editShelf([](Shelf &s) { s.sort = ShelfSort::nameDescending; });
    EXPECT_EQ(vm->actionTargets(), (QList<ShelfItem>{c, b}));
    closeShelfInLibrary();
    EXPECT_TRUE(vm->actionTargets().isEmpty());
}

TEST_F(ShelfViewModelActions, PerformRecordsTheActionFirstAndRunsItOnTheTargets)
{
    openABC();
    // copy starts in second place, so the expected list shows it moved to the front and not
    // entered twice: compress, copy, airdrop becomes copy, compress, airdrop.
    editSettings([](AppSettings &s) {
        s.recentActions = {QStringLiteral("compress"), QStringLiteral("copy"), QStringLiteral("airdrop")};
    });
    vm->setSelection({b.id});
    vm->perform(ActionID::copy);
    EXPECT_EQ(model->settings().recentActions,
              (QStringList{QStringLiteral("copy"), QStringLiteral("compress"), QStringLiteral("airdrop")}));
    ASSERT_EQ(actions.performed.size(), 1);
    EXPECT_EQ(actions.performed[0].items, QList<ShelfItem>{b});

    // Explicit items beat both the selection and the override.
    vm->setActionOverride(QList<ShelfItem>{c});
    // At this point b is selected and c is the override, so a result of a can come from the
    // argument alone.
    vm->perform(ActionID::open, QList<ShelfItem>{a});
    EXPECT_EQ(actions.performed[1].items, QList<ShelfItem>{a});
}

TEST_F(ShelfViewModelActions, RecentActionsKeepEightWithoutRepeatsEvenWhenNothingRuns)
{
    open({});
    // With no shared implementation no action can run, but each use must still be recorded.
    ShelfActionsInterface::setShared(nullptr);
    // Ten uses of nine different actions. The second copy moves to the front instead of taking
    // another place, leaving eight entries with open as the oldest; quickLook then makes nine, and
    // open drops off.
    const ActionID used[] = {ActionID::copy,   ActionID::open,  ActionID::reveal, ActionID::compress,
                             ActionID::mail,   ActionID::rename, ActionID::airdrop, ActionID::copyPaths,
                             ActionID::copy,   ActionID::quickLook};
    for (ActionID action : used)
        vm->perform(action);
    EXPECT_EQ(model->settings().recentActions,
              (QStringList{QStringLiteral("quicklook"), QStringLiteral("copy"), QStringLiteral("copy.paths"),
                           QStringLiteral("airdrop"), QStringLiteral("rename"), QStringLiteral("mail"),
                           QStringLiteral("compress"), QStringLiteral("reveal")}));
}

TEST_F(ShelfViewModelActions, ANewerMessageKeepsItsFullTimeAndIsLogged)
{
    open({});
    editSettings([](AppSettings &s) { s.fileLogging = true; });
    vm->notify(QStringLiteral("first"));
    advance(2s);
    vm->notify(QStringLiteral("second"));
    // 3.5 s after "first", when its own time is up. That expiry must not take down "second", which
    // runs its own 3.5 s: 1500 + 1999 + 1 ms.
    advance(1500ms);
    EXPECT_EQ(vm->notification(), QStringLiteral("second"));
    advance(1999ms);
    EXPECT_EQ(vm->notification(), QStringLiteral("second"));
    advance(1ms);
    EXPECT_FALSE(vm->notification());

    vm->notify(QStringLiteral("again"));
    advance(1s);
    vm->notify(QStringLiteral("again"));
    // 1 s + 2.5 s is 3.5 s from the first "again" but just 2.5 s from the second, so repeating a
    // text that is still showing does not extend it.
    advance(2500ms);
    EXPECT_FALSE(vm->notification()) << "the same text twice goes with the first timer";

    // Log lines are written in the background; reading the file before they are flushed could miss
    // them.
    DiagnosticLog::waitForPendingWrites();
    QFile log(DiagnosticLog::logFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray lines = log.readAll();
    EXPECT_TRUE(lines.contains("[shelf] first\n"));
    EXPECT_TRUE(lines.contains("[shelf] second\n"));
}

TEST_F(ShelfViewModelActions, TitleSortAndPinReadAndWriteTheShelf)
{
    openABC();
    EXPECT_EQ(vm->title(), QStringLiteral("3 Text Files"));
    editSettings([](AppSettings &s) { s.intelligentNames = false; });
    EXPECT_EQ(vm->title(), QStringLiteral("Shelf"));
    // A custom name wins over both the generated name and the plain "Shelf", here with generated
    // names switched off.
    editShelf([](Shelf &s) { s.customName = QStringLiteral("Taxes"); });
    EXPECT_EQ(vm->title(), QStringLiteral("Taxes"));

    vm->setSort(ShelfSort::nameDescending);
    EXPECT_EQ(shelf()->sort, ShelfSort::nameDescending);

    vm->togglePinned();
    EXPECT_TRUE(shelf()->isPinned);
    vm->togglePinned();
    EXPECT_FALSE(shelf()->isPinned);

    closeShelfInLibrary();
    EXPECT_EQ(vm->title(), QStringLiteral("Shelf"));
    // The shelf has left the open ones, so the toggle has to find it among the recent ones. The
    // title falls back to "Shelf" there even though the custom name was set.
    vm->togglePinned();
    ASSERT_FALSE(model->library().recent.isEmpty());
    EXPECT_TRUE(model->library().recent.first().isPinned) << "a closed shelf is pinned where it now is";
}

TEST_F(ShelfViewModelActions, CloseIfEmptyLooksAgainWhenItsDelayIsOver)
{
    open({});
    vm->closeIfEmpty(0.4);
    advance(200ms);
    // The library is edited as a local copy and takes effect through `setLibrary`. The item
    // arrives 200 ms into the 400 ms wait, so a check made at call time would have closed the
    // shelf.
    ShelfLibrary library = model->library();
    (void)library.add({fileItem("late.txt")}, shelfID);
    model->setLibrary(library);
    advance(200ms);
    EXPECT_TRUE(host.closes.isEmpty()) << "an item arrived meanwhile";

    library = model->library();
    library.clearItems(shelfID);
    library.setPinned(true, shelfID);
    model->setLibrary(library);
    vm->closeIfEmpty(0.4);
    advance(400ms);
    EXPECT_TRUE(host.closes.isEmpty()) << "pinned";

    vm->togglePinned();
    // Two waits run side by side and neither replaces the other: one ends at 400 ms, the other at
    // 1500 ms. The fake host merely records the request, so the shelf is still there and empty for
    // the second check.
    vm->closeIfEmpty(0.4);
    vm->closeIfEmpty(1.5);
    advance(399ms);
    EXPECT_TRUE(host.closes.isEmpty());
    advance(1ms);
    EXPECT_EQ(host.closes, QList<bool>{false});
    advance(2s);
    EXPECT_EQ(host.closes.size(), 2) << "each call checks once";
}

// One row of the drag-out table: the inputs come first, and the last two flags are the expected
// outcome, whether the dragged items leave the shelf and whether it is asked to close.
struct DragOutCase
{
    const char *name;
    Qt::DropActions operation;
    bool deleteOneFile;
    AppSettings::OutboundClose outbound;
    bool alwaysClose;
    bool pinned;
    Qt::KeyboardModifiers modifiers;
    bool dragAll;
    bool removed;
    bool closes;
};

TEST_F(ShelfViewModelActions, DragOutRemovesMovedItemsAndClosesAsTheSettingsSay)
{
    using O = AppSettings::OutboundClose;
    const Qt::DropActions move = Qt::MoveAction;
    const Qt::DropActions copy = Qt::CopyAction;
    // Removal and closing are decided separately. A move removes the items, and so does a copy
    // after which one dragged file is gone; that one file takes all three dragged items with it.
    // Automatic closing needs an emptied shelf, while either "always" setting closes after a plain
    // copy. Shift and a pin prevent closing but not removal, and a cancelled drag does nothing,
    // even with a file gone.
    const DragOutCase cases[] = {
        {"move of the last items, automatic", move, false, O::automatic, false, false, {}, true, true, true},
        {"move with Shift held", move, false, O::automatic, false, false, Qt::ShiftModifier, true, true, false},
        {"move of some items, automatic", move, false, O::automatic, false, false, {}, false, true, false},
        {"copy, files still there, automatic", copy, false, O::automatic, false, false, {}, true, false, false},
        {"copy, always", copy, false, O::always, false, false, {}, false, false, true},
        {"copy, always close after drag-out", copy, false, O::never, true, false, {}, false, false, true},
        {"copy, never", copy, false, O::never, false, false, {}, true, false, false},
        {"copy after which a file has gone", copy, true, O::never, false, false, {}, true, true, false},
        {"pinned shelf", move, false, O::always, true, true, {}, true, true, false},
        {"cancelled drag", Qt::IgnoreAction, true, O::always, true, false, {}, true, false, false},
    };
    for (const DragOutCase &c : cases) {
        m_itemCount = 0;
        const QList<ShelfItem> items{fileItem(QStringLiteral("%1-1.txt").arg(c.name)),
                                     fileItem(QStringLiteral("%1-2.txt").arg(c.name)),
                                     fileItem(QStringLiteral("%1-3.txt").arg(c.name))};
        open(items, c.pinned);
        host.closes.clear();
        editSettings([&](AppSettings &s) {
            s.outboundClose = c.outbound;
            s.alwaysCloseAfterDragOut = c.alwaysClose;
        });
        // The second file is within both possible drags, all three items or the first two, so the
        // deleted file is among the dragged ones.
        if (c.deleteOneFile)
            QFile::remove(items[1].url.toLocalFile());
        const QList<ShelfItem> dragged = c.dragAll ? items : items.first(2);
        vm->dragOutEnded(dragged, c.operation, c.modifiers);
        // Removal leaves 3 - 3 = 0 items after a full drag and 3 - 2 = 1 after a partial one;
        // otherwise all 3 stay.
        const qsizetype left = c.removed ? items.size() - dragged.size() : items.size();
        EXPECT_EQ(shelf()->items.size(), left) << c.name;
        EXPECT_EQ(host.closes, c.closes ? QList<bool>{false} : QList<bool>{}) << c.name;
    }
}

TEST_F(ShelfViewModelActions, QuickActionsAreOfferedOnlyAtRestWithSomethingToOffer)
{
    open({});
    EXPECT_TRUE(vm->offersQuickActions());
    for (const ShareState &state : {ShareState::options(QStringLiteral("link"), {}),
                                    ShareState::running(QStringLiteral("s3")),
                                    ShareState::done(QUrl(QStringLiteral("https://example.com/l"))),
                                    ShareState::failed(QStringLiteral("Upload failed"), QString())}) {
        vm->setShare(state);
        EXPECT_FALSE(vm->offersQuickActions());
    }
    vm->setShare(ShareState::idle());
    // A list with entries is not enough: neither of these identifiers counts as something to
    // offer.
    editSettings([](AppSettings &s) { s.quickActions = {QStringLiteral("nonsense"), QStringLiteral("shelf.clear")}; });
    EXPECT_FALSE(vm->offersQuickActions());
    editSettings([](AppSettings &s) { s.quickActions = {}; });
    EXPECT_FALSE(vm->offersQuickActions());
    // A usable action is listed here, so the switch alone accounts for the refusal.
    editSettings([](AppSettings &s) {
        s.quickActions = {QStringLiteral("copy")};
        s.quickActionsEnabled = false;
    });
    EXPECT_FALSE(vm->offersQuickActions());
}

class QuickActionDrops : public ShelfViewModelActions
{
protected:
    // Events are drained before returning, so the import and the action have run when a test looks
    // at the results, and `data` outlives them on the stack.
    void drop(ActionID action)
    {
        QMimeData data;
        data.setText(QStringLiteral("hello"));
        vm->runQuickActionOnDrop(action, &data);
        drainEvents();
    }
    // Sets what the fake importer hands back for the next drop. The action gets this item, not the
    // "hello" text; a test that skips this call simulates a source that delivers nothing.
    void importText()
    {
        dropped = fileItem("Text 2026-12-16 at 09.30.00.txt");
        importer.result = {dropped};
    }
    ShelfItem dropped;
};

TEST_F(QuickActionDrops, DroppedTextIsActedOnWithoutJoiningTheShelfWhichThenCloses)
{
    open({});
    importText();
    std::optional<QList<ShelfItem>> overrideDuringAction;
    // The override exists just while the action runs and is cleared by the time `drop` returns, so
    // it has to be captured from inside the action.
    actions.effect = [&](ActionID, const QList<ShelfItem> &, ShelfViewModel &model) {
        overrideDuringAction = model.actionOverride();
    };
    drop(ActionID::copy);
    ASSERT_EQ(actions.performed.size(), 1);
    EXPECT_EQ(actions.performed[0].items, QList<ShelfItem>{dropped});
    EXPECT_EQ(overrideDuringAction, QList<ShelfItem>{dropped});
    EXPECT_FALSE(vm->actionOverride());
    EXPECT_TRUE(shelf()->items.isEmpty());
    EXPECT_EQ(model->settings().recentActions, QStringList{QStringLiteral("copy")});
    advance(399ms);
    EXPECT_TRUE(host.closes.isEmpty());
    advance(1ms);
    EXPECT_EQ(host.closes, QList<bool>{false});
}

TEST_F(QuickActionDrops, SomeDropsLeaveTheShelfOpen)
{
    struct Case
    {
        const char *name;
        ActionID action;
        bool keepOpen;
        bool hadItems;
    };
    const Case cases[] = {
        {"keep-open setting", ActionID::copy, true, false},
        {"quick look", ActionID::quickLook, false, false},
        {"compress", ActionID::compress, false, false},
        {"a shelf that held items", ActionID::copy, false, true},
    };
    for (const Case &c : cases) {
        open(c.hadItems ? QList<ShelfItem>{fileItem(QStringLiteral("%1.txt").arg(c.name))} : QList<ShelfItem>{});
        editSettings([&](AppSettings &s) { s.quickActionsKeepShelfOpen = c.keepOpen; });
        importText();
        host.closes.clear();
        drop(c.action);
        // Emptied after the drop, so what keeps this shelf open is that it held items when the
        // drop came, not that it holds some now.
        if (c.hadItems) {
            ShelfLibrary library = model->library();
            library.clearItems(shelfID);
            model->setLibrary(library);
        }
        // Well past the longest closing delay tested here, 4 s, so a late close would be caught as
        // well.
        advance(10s);
        EXPECT_TRUE(host.closes.isEmpty()) << c.name;
    }
}

TEST_F(QuickActionDrops, ASourceThatDeliversNothingGetsANoticeAndNoAction)
{
    open({});
    drop(ActionID::copy);
    EXPECT_EQ(vm->notification(), QStringLiteral("The source app didn't provide the files. Try the drop again."));
    EXPECT_TRUE(actions.performed.isEmpty());
    // Unlike `perform`, which records an action even if nothing runs, a failed drop leaves the
    // recent actions untouched.
    EXPECT_TRUE(model->settings().recentActions.isEmpty());
}

TEST_F(QuickActionDrops, ShareStartedByTheDropClosesTheEmptyShelfOnlyWhenItEnds)
{
    auto service = std::make_shared<FakeShareService>();
    service->identifier = QStringLiteral("icloud");
    registry.services.insert(QStringLiteral("icloud"), service);
    open({});
    importText();
    // Stands in for the copy-link action by opening the share sheet, which outlasts the action.
    // The override and the pending close must then last as long as the share, not just until the
    // action returns.
    actions.effect = [](ActionID, const QList<ShelfItem> &, ShelfViewModel &model) {
        model.share(QStringLiteral("link"));
    };
    drop(ActionID::copyLink);
    ASSERT_TRUE(vm->share().as<ShareState::Options>());
    EXPECT_EQ(vm->actionTargets(), QList<ShelfItem>{dropped}) << "the sheet is for the dropped items";
    EXPECT_TRUE(vm->closeWhenIdle());
    advance(5s);
    EXPECT_TRUE(host.closes.isEmpty());

    // Going idle releases the override and starts a 200 ms wait before closing. `closeWhenIdle` is
    // cleared in the same step, which is why the second idle below asks for no further close.
    vm->setShare(ShareState::idle()); // the sheet's Cancel
    EXPECT_FALSE(vm->actionOverride());
    EXPECT_FALSE(vm->closeWhenIdle());
    advance(199ms);
    EXPECT_TRUE(host.closes.isEmpty());
    advance(1ms);
    EXPECT_EQ(host.closes.size(), 1);
    vm->setShare(ShareState::idle());
    advance(1s);
    EXPECT_EQ(host.closes.size(), 1) << "once";
}

TEST_F(QuickActionDrops, SendingToADeviceClosesTheEmptyShelfSoonerWhenItWorked)
{
    for (const bool sent : {true, false}) {
        open({});
        importText();
        host.closes.clear();
        drop(ActionID::sendToDevice);
        // Sends add up over the loop: one after the first round, two after the second. They go to
        // the device fake, so `actions.performed` stays empty.
        ASSERT_EQ(devices.sends.size(), sent ? 1 : 2);
        EXPECT_EQ(devices.sends.last(), QList<ShelfItem>{dropped});
        EXPECT_TRUE(actions.performed.isEmpty());
        EXPECT_FALSE(vm->actionOverride());
        // Completes the held send with its outcome, which picks the delay: 1.5 s after success, 4
        // s after failure. The override is already gone by then, so it does not wait for the
        // result as it does for a share.
        devices.pending(sent);
        const auto delay = sent ? 1500ms : 4000ms;
        advance(delay - 1ms);
        EXPECT_TRUE(host.closes.isEmpty());
        advance(1ms);
        EXPECT_EQ(host.closes.size(), 1);
    }
}

} // namespace
