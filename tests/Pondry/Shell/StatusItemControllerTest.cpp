/*
 * Reads the tray menu as rows of text and triggers its entries, to check what StatusItemController
 * makes of the library and the history and where its commands go. A test fills the model, has the
 * menu made anew with built(), and finds entries by their exact text. Submenus are opened by
 * emitting aboutToShow(), as some get their rows only then. A rebuild replaces the entries, so
 * actions and submenus are fetched again after one. Further tests cover when a hidden menu is
 * refreshed, the tray item itself and its icon.
 */
#include "ShellFixture.h"

#include "Common/ClosureMenuItem.h"
#include "Shell/StatusItemController.h"
#include "Shell/StatusItemIcon.h"
#include "support/RecordingDesktop.h"
#include "support/TempDataDir.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPalette>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QThreadPool>

using namespace pondry;
using ::testing::_;

namespace {

// A menu as rows of text: "---" for a separator, "Title >" for a submenu, "(off)" for a
// disabled item, "[key]" for a shortcut.
QStringList rows(const QMenu *menu)
{
    QStringList out;
    for (QAction *item : menu->actions()) {
        if (item->isSeparator()) {
            out << QStringLiteral("---");
            continue;
        }
        // The marks are added in a fixed order, so an expected row is written as title, submenu,
        // key, off. The title is the raw text(), with any mnemonic marks still in it.
        QString row = item->text();
        if (item->menu())
            row += QStringLiteral(" >");
        if (!item->shortcut().isEmpty())
            row += QStringLiteral(" [") + item->shortcut().toString() + u']';
        if (!item->isEnabled())
            row += QStringLiteral(" (off)");
        out << row;
    }
    return out;
}

// The submenu as it reads once opened: some are filled only then.
QMenu *submenu(const QMenu *menu, const QString &title)
{
    for (QAction *item : menu->actions()) {
        if (item->menu() && item->text() == title) {
            // Emitted on each call, so asking for the same submenu twice is the same as opening it
            // twice.
            Q_EMIT item->menu()->aboutToShow();
            return item->menu();
        }
    }
    // ADD_FAILURE() marks the test as failed but does not end it, so the caller goes on with null.
    ADD_FAILURE() << "no submenu " << title.toStdString();
    return nullptr;
}

// Finds the first entry with exactly this text. Unlike submenu() it opens nothing, so the rows
// have to be filled already.
QAction *item(const QMenu *menu, const QString &title)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == title)
            return action;
    }
    ADD_FAILURE() << "no item " << title.toStdString();
    return nullptr;
}

// Stands for a click. QAction ignores trigger() on an action that was explicitly disabled, so
// choosing such a row runs no command.
void choose(const QMenu *menu, const QString &title)
{
    if (QAction *action = item(menu, title))
        action->trigger();
}

// Makes a shelf whose items point to files that are never created: shelf("Notes", 2) holds
// /tmp/Notes-0.txt and /tmp/Notes-1.txt. Tests that reset the custom name rely on these file
// names.
Shelf shelf(const QString &name, int items, bool pinned = false)
{
    QList<ShelfItem> content;
    for (int i = 0; i < items; ++i)
        content << ShelfItem::make(QUrl::fromLocalFile(QStringLiteral("/tmp/%1-%2.txt").arg(name).arg(i)));
    return Shelf(QUuid::createUuid(), name, content, std::nullopt, pinned, ShelfSort::dateAdded,
                 QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC));
}

// Makes a record for the history; unless expires is given, it has no end and is listed without the
// expired mark.
ShareRecord upload(const QString &title, const QUrl &url, std::optional<QDateTime> expires = std::nullopt)
{
    ShareRecord r;
    r.id = QUuid::createUuid();
    r.serviceID = QStringLiteral("dropbox");
    r.title = title;
    r.url = url;
    r.date = QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC);
    r.expiresAt = expires;
    return r;
}

class StatusItemControllerTest : public test::ShellFixture
{
protected:
    // The hooks are static and outlive the test, and one of them captures a local variable by
    // reference, so none may be left set for the next test.
    ~StatusItemControllerTest() override
    {
        StatusItemController::captureItemsHook = nullptr;
        StatusItemController::extraItemsHook = nullptr;
        StatusItemController::confirmDeleteHook = nullptr;
    }

    // Replaces the whole library, so shelves from an earlier call in the same test are gone.
    void setLibrary(QList<Shelf> open, QList<Shelf> recent)
    {
        ShelfLibrary library;
        library.open = std::move(open);
        library.recent = std::move(recent);
        model->setLibrary(library);
    }

    // Rebuilds at once instead of waiting for the menu to be shown. The Alt key is passed in as a
    // flag, so no test depends on the real keyboard. Entries taken from the menu before this call
    // should not be used after it.
    QMenu *built(bool altHeld = false)
    {
        controller.rebuild(altHeld);
        return controller.menu();
    }

    // Made after the base fixture's constructor has run, so the doubles are already wired into the
    // services it is given.
    StatusItemController controller{*model, services};
};

TEST_F(StatusItemControllerTest, WithNothingParkedReadsAsTheBareMenu)
{
    // Each hook adds a plain row, so the expected list shows where it is called: one after Recent
    // Uploads, the other after Settings….
    StatusItemController::captureItemsHook = [](QMenu *menu, AppModel &) { menu->addAction(QStringLiteral("capture hook")); };
    StatusItemController::extraItemsHook = [](QMenu *menu, AppModel &) { menu->addAction(QStringLiteral("extra hook")); };
    QMenu *menu = built();

    // No entry shows a key: none works while a tray host shows the menu.
    EXPECT_EQ(rows(menu), (QStringList{"New Shelf", "Paste into New Shelf", "---", "All Shelves >", "---",
                                       "Recent Shelves >", "Bring Back Last Shelf (off)", "Recent Uploads >",
                                       "capture hook", "---", "Settings…", "extra hook", "---", "Quit Pondry"}));
    // An empty list is told by one disabled row, so its submenu does not open blank.
    EXPECT_EQ(rows(submenu(menu, "All Shelves")), QStringList{"No Open Shelves (off)"});
    EXPECT_EQ(rows(submenu(menu, "Recent Shelves")), QStringList{"No closed shelves yet (off)"});
    EXPECT_EQ(rows(submenu(menu, "Recent Uploads")), (QStringList{"No Uploads (off)", "---", "Show All Uploads…"}));

    EXPECT_EQ(item(menu, "New Shelf")->property("symbol").toString(), "plus.square");
    EXPECT_EQ(item(menu, "Quit Pondry")->property("symbol").toString(), "power");
    EXPECT_NE(qobject_cast<ClosureMenuItem *>(item(menu, "Settings…")), nullptr);
}

TEST_F(StatusItemControllerTest, PinnedShelvesAreSavedShelvesWhetherOpenOrClosedAndNeverRecent)
{
    // The four shelves cover every combination of open or closed with pinned or not.
    const Shelf open = shelf("Drafts", 2);
    const Shelf openPinned = shelf("Keep", 1, true);
    const Shelf closedPinned = shelf("Archive", 4, true);
    const Shelf closed = shelf("Notes", 3);
    setLibrary({open, openPinned}, {closedPinned, closed});
    QMenu *menu = built();

    // Saved Shelves is a disabled row that serves as a heading. Below it come the pinned shelves,
    // the open one before the closed one.
    EXPECT_EQ(rows(menu), (QStringList{"New Shelf", "Paste into New Shelf", "---", "All Shelves >",
                                       "Close Every Shelf", "---", "Saved Shelves (off)", "Keep", "Archive", "---",
                                       "Recent Shelves >", "Bring Back Last Shelf", "Recent Uploads >", "---",
                                       "Settings…", "---", "Quit Pondry"}));
    // Keep is listed both here and under Saved Shelves, because it is open as well as pinned.
    // Archive is closed and pinned, so it is missing both here and from the recent list.
    EXPECT_EQ(rows(submenu(menu, "All Shelves")), (QStringList{"Drafts", "Keep"}));
    EXPECT_EQ(rows(submenu(menu, "Recent Shelves")),
              (QStringList{"Notes — 3 items", "---", "Forget One >", "Forget These Shelves"}));
    EXPECT_EQ(item(menu, "Archive")->property("symbol").toString(), "pin.fill");

    // With every recent shelf pinned there is nothing to list, yet one can still come back.
    setLibrary({}, {closedPinned});
    menu = built();
    EXPECT_EQ(rows(submenu(menu, "Recent Shelves")), QStringList{"No closed shelves yet (off)"});
    EXPECT_TRUE(item(menu, "Bring Back Last Shelf")->isEnabled());
    // No shelf is open in this library, so the command to close them is left out altogether and
    // not just disabled.
    EXPECT_FALSE(rows(menu).contains("Close Every Shelf"));
}

// Only "All Shelves" follows the intelligent-names setting; saved and recent shelves always get
// their intelligent name, as the user would otherwise see several shelves called "Shelf".
TEST_F(StatusItemControllerTest, ShelvesBeyondTheFirstTwentyOfAListGoToASubmenuFilledAsItOpens)
{
    QList<Shelf> open, pinned;
    // Three more than a list shows: numbers 0 to 19 keep their place, and 20 to 22 move to the
    // submenu.
    for (int i = 0; i < 23; ++i) {
        open << shelf(QStringLiteral("Open %1").arg(i), 1);
        pinned << shelf(QStringLiteral("Saved %1").arg(i), 1, true);
    }
    // The pinned shelves go in as closed ones, so All Shelves has just the 23 open ones to list.
    setLibrary(open, pinned);
    QMenu *menu = built();
    const QStringList top = rows(menu);
    EXPECT_TRUE(top.contains("Saved 19"));
    EXPECT_FALSE(top.contains("Saved 20"));
    // Searched by hand, because submenu() would emit aboutToShow() and fill the submenu before its
    // placeholder row could be seen.
    QMenu *more = nullptr;
    for (QAction *row : menu->actions()) {
        if (row->text() == "More Saved Shelves")
            more = row->menu();
    }
    ASSERT_TRUE(more);
    EXPECT_EQ(rows(more), QStringList{"3 more (off)"}); // before it opens
    EXPECT_EQ(rows(submenu(menu, "More Saved Shelves")), (QStringList{"Saved 20", "Saved 21", "Saved 22"}));
    EXPECT_EQ(rows(submenu(menu, "More Saved Shelves")).size(), 3); // opened again: not filled twice

    QMenu *all = submenu(menu, "All Shelves");
    // Twenty shelves and the row that leads to the other three.
    EXPECT_EQ(rows(all).size(), 21);
    EXPECT_EQ(rows(all).last(), "More Shelves >");
    EXPECT_EQ(rows(submenu(all, "More Shelves")), (QStringList{"Open 20", "Open 21", "Open 22"}));
}

TEST_F(StatusItemControllerTest, OnlyOpenShelvesFollowTheIntelligentNamesSetting)
{
    changeSettings([](AppSettings &s) { s.intelligentNames = false; });
    Shelf open = shelf("a", 1);
    Shelf pinned = shelf("b", 1, true);
    Shelf closed = shelf("c", 2);
    // Without a custom name a shelf reads either "Shelf" or a name drawn from its items, which is
    // the choice the setting makes for All Shelves.
    for (Shelf *s : {&open, &pinned, &closed})
        s->customName.reset();
    setLibrary({open, pinned}, {closed});
    QMenu *menu = built();
    EXPECT_EQ(rows(submenu(menu, "All Shelves")), (QStringList{"Shelf", "Shelf"}));
    // The same pinned shelf reads "Shelf" in All Shelves and is named after its file here.
    EXPECT_TRUE(rows(menu).contains("b-0.txt"));
    // A name made from the files' kinds is worked out off the GUI thread; until then it counts.
    EXPECT_EQ(rows(submenu(menu, "Recent Shelves")).first(), "2 Items — 2 items");
    // First the pool has to finish working out the name, then the result has to reach this thread
    // through the event loop. The menu is built again afterwards to pick it up: c-0.txt and
    // c-1.txt turn "2 Items" into "2 Text Files".
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    menu = built();
    EXPECT_EQ(rows(submenu(menu, "Recent Shelves")).first(), "2 Text Files — 2 items");

    changeSettings([](AppSettings &s) { s.intelligentNames = true; });
    EXPECT_EQ(rows(submenu(built(), "All Shelves")), (QStringList{"a-0.txt", "b-0.txt"}));
}

TEST_F(StatusItemControllerTest, RecentShelvesCountTheirItems)
{
    // One shelf for each form of the count: none, one and several. Taking the first three rows
    // leaves out the commands that follow the list.
    setLibrary({}, {shelf("Notes", 0), shelf("Memo", 1), shelf("Pile", 3)});
    EXPECT_EQ(rows(submenu(built(), "Recent Shelves")).mid(0, 3),
              (QStringList{"Notes — 0 items", "Memo — 1 item", "Pile — 3 items"}));
}

// One shelf is forgotten from its entry in "Forget One", with no key held (a window manager may
// take Alt with the click, and a tray host may not say which keys are held), or from the list
// itself while Alt is held.
TEST_F(StatusItemControllerTest, OneRecentShelfIsForgottenWithOrWithoutAlt)
{
    const Shelf notes = shelf("Notes", 3);
    const Shelf memo = shelf("Memo", 1);
    // Stands between the other two in the library but has no row among the recent shelves. It has
    // to keep its place when a neighbour is forgotten.
    const Shelf kept = shelf("Saved", 1, true);
    // A recent row opens its shelf when Alt is not held, so forgetting one must not go that way.
    EXPECT_CALL(coordinator, open(_)).Times(0);

    setLibrary({}, {notes, kept, memo});
    QMenu *forget = submenu(submenu(built(), "Recent Shelves"), "Forget One");
    ASSERT_TRUE(forget);
    EXPECT_EQ(rows(forget), (QStringList{"Notes", "Memo"}));
    EXPECT_EQ(item(forget, "Memo")->property("symbol").toString(), "minus.circle");
    choose(forget, "Notes");
    ASSERT_EQ(model->library().recent.size(), 2);
    EXPECT_EQ(model->library().recent.first().id, kept.id);
    EXPECT_EQ(model->library().recent.last().id, memo.id);

    // The library is filled again, as the first half of the test removed Notes from it.
    setLibrary({}, {notes, kept, memo});
    // With Alt held the rows themselves become the commands to forget, and the Forget One submenu
    // is left out.
    QMenu *recent = submenu(built(true), "Recent Shelves");
    EXPECT_EQ(rows(recent), (QStringList{"Forget “Notes”", "Forget “Memo”", "---", "Forget These Shelves"}));
    choose(recent, "Forget “Notes”");
    ASSERT_EQ(model->library().recent.size(), 2);
    EXPECT_EQ(model->library().recent.last().id, memo.id);
}

TEST_F(StatusItemControllerTest, CommandsGoToTheShelfCoordinatorAndTheModel)
{
    const Shelf open = shelf("Drafts", 2);
    const Shelf closed = shelf("Notes", 3);
    const Shelf pinned = shelf("Archive", 1, true);
    setLibrary({open}, {closed, pinned});
    QMenu *menu = built();

    EXPECT_CALL(coordinator, newShelf(QList<ShelfItem>{}, std::optional<QPoint>{})).Times(2);
    // Three separate ids, so a row wired to the wrong shelf would not meet its expectation: one is
    // opened from All Shelves, one from Recent Shelves and one from its saved row.
    EXPECT_CALL(coordinator, open(open.id));
    EXPECT_CALL(coordinator, open(closed.id));
    EXPECT_CALL(coordinator, open(pinned.id));
    EXPECT_CALL(coordinator, closeAll());
    EXPECT_CALL(coordinator, reopenLastClosed());

    choose(menu, "New Shelf");
    // Nothing usable on the clipboard: a beep, and an empty shelf all the same.
    choose(menu, "Paste into New Shelf");
    // Both the beep and the second empty shelf come with this answer, so the counts are checked
    // after it.
    QCoreApplication::processEvents(); // the import answers later
    EXPECT_EQ(pasteboard.calls, 1);
    EXPECT_EQ(beeps, 1);
    // The coordinator is a mock and leaves the library as it is, so the same menu serves for all
    // these commands.
    choose(submenu(menu, "All Shelves"), "Drafts");
    // The count belongs to the row's text, so it has to be given to find the row.
    choose(submenu(menu, "Recent Shelves"), "Notes — 3 items");
    choose(menu, "Archive");
    choose(menu, "Close Every Shelf");
    choose(menu, "Bring Back Last Shelf");

    // This command changes the model and not the coordinator, so its effect is read from the
    // library.
    choose(submenu(menu, "Recent Shelves"), "Forget These Shelves");
    ASSERT_EQ(model->library().recent.size(), 1); // the pinned one stays
    EXPECT_EQ(model->library().recent.first().id, pinned.id);
}

TEST_F(StatusItemControllerTest, PasteIntoNewShelfPutsTheClipboardItemsOnIt)
{
    pasteboard.result = {ShelfItem::make(QUrl::fromLocalFile(file("a.txt")))};
    // The expected list is the one the pasteboard double hands out, so the items have to arrive
    // unchanged and in order.
    EXPECT_CALL(coordinator, newShelf(pasteboard.result, std::optional<QPoint>{}));
    choose(built(), "Paste into New Shelf");
    QCoreApplication::processEvents();
    EXPECT_EQ(pasteboard.calls, 1);
    EXPECT_EQ(beeps, 0);
}

TEST_F(StatusItemControllerTest, RecentUploadsListTheEightNewestAndMarkExpiredOnes)
{
    const QDateTime now(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC);
    // The controller takes the time from this function, so expiry is checked against a fixed
    // moment and not the machine's clock.
    controller.now = [now] { return now; };
    ShareHistory history;
    for (int i = 0; i < 10; ++i)
        history.records << upload(QStringLiteral("upload %1").arg(i), QUrl(QStringLiteral("https://example.com/s/%1").arg(i)));
    history.records[1].expiresAt = now;                 // expires this very second
    history.records[2].expiresAt = now.addSecs(60);     // still good
    model->setHistory(history);

    // Ten records give eight rows; upload 8 and upload 9 are reached through Show All Uploads….
    // Upload 1 expires exactly at the current time and already has the mark, so the limit itself
    // counts as expired, while a minute more keeps upload 2 free of it.
    QMenu *uploads = submenu(built(), "Recent Uploads");
    EXPECT_EQ(rows(uploads), (QStringList{"upload 0 >", "upload 1 (Expired) >", "upload 2 >", "upload 3 >",
                                          "upload 4 >", "upload 5 >", "upload 6 >", "upload 7 >", "---",
                                          "Show All Uploads…"}));
    // Deleting is disabled here, where no confirmDeleteHook is set; the test that sets one finds
    // the entry enabled.
    EXPECT_EQ(rows(submenu(uploads, "upload 0")),
              (QStringList{"Copy Link", "Open in Browser", "---", "Delete Upload… (off)", "Remove from History"}));
}

TEST_F(StatusItemControllerTest, UploadCommandsCopyOpenDeleteAndForget)
{
    auto recording = std::make_unique<test::RecordingDesktop>();
    // The ownership moves to the shared slot on the next line, so a reference is taken first to
    // read the recorded calls. The alerts below are handled the same way.
    test::RecordingDesktop &desktop = *recording;
    Desktop::setShared(std::move(recording));
    auto answering = std::make_unique<test::ScriptedAlerts>();
    test::ScriptedAlerts &shownAlerts = *answering;
    AlertPresenter::setShared(std::move(answering));
    QList<QString> deleted;
    // Set before the menu is built, so that the entry for deleting has something to call.
    StatusItemController::confirmDeleteHook = [&](const ShareRecord &record, AppModel &) { deleted << record.title; };

    ShareHistory history;
    history.records << upload(QStringLiteral("report"), QUrl(QStringLiteral("https://example.com/s/abc")))
                    << upload(QStringLiteral("odd"), QUrl(QStringLiteral("file:///etc/passwd")));
    model->setHistory(history);
    // Both records get a password, so that the end of the test can tell one removal from two.
    for (const ShareRecord &r : history.records)
        secrets.keyring->plant(ShareHistory::passwordKey(r.id), "secret");
    QMenu *uploads = submenu(built(), "Recent Uploads");
    QMenu *report = submenu(uploads, "report");
    QMenu *odd = submenu(uploads, "odd");

    choose(report, "Copy Link");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://example.com/s/abc");
    choose(report, "Open in Browser");
    // A link that is not on the web never reaches the desktop's opener.
    EXPECT_FALSE(item(odd, "Open in Browser")->isEnabled());
    // Chosen in spite of being disabled: the list of calls below must still hold just the link of
    // the first upload.
    choose(odd, "Open in Browser");
    EXPECT_EQ(desktop.calls, (QList<test::RecordingDesktop::Call>{{"open", {"https://example.com/s/abc"}}}));
    EXPECT_TRUE(shownAlerts.shown.isEmpty());
    // With no browser the menu is gone by the time the desktop answers: an alert tells it.
    desktop.error = QStringLiteral("no application is set up to open it");
    choose(report, "Open in Browser");
    ASSERT_EQ(shownAlerts.shown.size(), 1);
    EXPECT_EQ(shownAlerts.shown[0].message, "The link couldn't be opened");
    EXPECT_EQ(shownAlerts.shown[0].informativeText, "no application is set up to open it");

    EXPECT_TRUE(item(report, "Delete Upload…")->isEnabled());
    choose(report, "Delete Upload…");
    // The command hands the record to the hook and does not remove it: after the other upload is
    // forgotten below, this one is still in the history.
    EXPECT_EQ(deleted, QList<QString>{"report"});

    choose(odd, "Remove from History");
    ASSERT_EQ(model->history().records.size(), 1);
    EXPECT_EQ(model->history().records.first().title, "report");
    // The upload stays on the service, but its link password leaves the keyring with the record.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_FALSE(secrets.keyring->item(ShareHistory::passwordKey(history.records[1].id)));
    EXPECT_TRUE(secrets.keyring->item(ShareHistory::passwordKey(history.records[0].id)));

    // Both replacements apply to the whole process, so they are taken out again before the next
    // test. The references to them must not be used after this.
    Desktop::setShared(nullptr);
    AlertPresenter::setShared(nullptr);
}

TEST_F(StatusItemControllerTest, AHiddenMenuIsRebuiltOnlyAsItIsAboutToShow)
{
    // The menu has its rows from the start, made while the library was still empty.
    QMenu *menu = controller.menu();
    EXPECT_FALSE(rows(menu).contains("Close Every Shelf"));
    setLibrary({shelf("Drafts", 1)}, {});
    // Lets anything the change has queued run, so the missing row below cannot be put down to an
    // update that was still waiting.
    QCoreApplication::processEvents();
    EXPECT_FALSE(rows(menu).contains("Close Every Shelf"));
    Q_EMIT menu->aboutToShow();
    EXPECT_TRUE(rows(menu).contains("Close Every Shelf"));
    EXPECT_EQ(rows(submenu(menu, "All Shelves")), QStringList{"Drafts"});
}

// At start-up the tray is made while a large library is still being read: it shows at once and
// lists the shelves as soon as they are read, before anyone opens it.
TEST_F(StatusItemControllerTest, ATrayMadeWhileTheLibraryIsReadDoesNotWaitForItAndListsItOnceRead)
{
    test::TempDataDir folder;
    ShelfLibrary stored;
    stored.open = {shelf("Keep", 2, true)};
    // The file has to be there before the model is made, which is told to read its library in the
    // background.
    folder.write(QStringLiteral("shelves.json"), json::toBytes(stored));
    AppModel reading(folder.path(), clock, nullptr, AppModel::LibraryLoading::inBackground);
    // Declared after the model, so it is destroyed before the model it shows.
    StatusItemController tray(reading, services);
    EXPECT_FALSE(reading.isLibraryLoaded());

    // Attaching the spy this late misses nothing, as the check above has just shown that the
    // library is not loaded yet.
    QSignalSpy loaded(&reading, &AppModel::libraryLoaded);
    ASSERT_TRUE(loaded.wait(10000));
    // The menu is read without emitting aboutToShow(), so the rows have to come from the loading
    // itself and not from an opening.
    EXPECT_TRUE(rows(tray.menu()).contains("Keep"));
}

TEST_F(StatusItemControllerTest, AnOpeningWithNothingChangedShowsTheSameMenuUntilAListedUploadExpires)
{
    QDateTime now(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC);
    // Captured by reference, so assigning to now later moves the controller's clock.
    controller.now = [&now] { return now; };
    ShareHistory history;
    history.records << upload(QStringLiteral("soon gone"), QUrl(QStringLiteral("https://example.com/s/1")),
                              now.addSecs(60));
    model->setHistory(history);
    QMenu *menu = controller.menu();
    Q_EMIT menu->aboutToShow();
    // This pointer serves as a mark for the current set of entries: the same first action means
    // that the menu was not rebuilt.
    const QAction *first = menu->actions().first();
    Q_EMIT menu->aboutToShow();
    EXPECT_EQ(menu->actions().first(), first);

    // The upload expires after 60 seconds, so it is past its end by one. Nothing in the model has
    // changed, which leaves the passing of time as the only reason to rebuild.
    now = now.addSecs(61);
    Q_EMIT menu->aboutToShow();
    EXPECT_NE(menu->actions().first(), first);
    EXPECT_TRUE(rows(submenu(menu, "Recent Uploads")).contains("soon gone (Expired) >"));
}

TEST_F(StatusItemControllerTest, ShowingMakesANewItemAndHidingTwiceDoesNothing)
{
    EXPECT_FALSE(controller.isVisible());
    // Hiding an item that was never shown is allowed and does not create one.
    controller.setVisible(false);
    EXPECT_EQ(controller.item(), nullptr);

    controller.setVisible(true);
    ASSERT_NE(controller.item(), nullptr);
    EXPECT_EQ(controller.item()->toolTip(), "Pondry");
    EXPECT_EQ(controller.item()->contextMenu(), controller.menu());
    EXPECT_FALSE(controller.item()->icon().isNull());

    // Hiding gives the item up altogether, so item() has to be asked again after the next showing
    // and an older pointer must not be kept.
    controller.setVisible(false);
    EXPECT_EQ(controller.item(), nullptr);
    controller.setVisible(true);
    EXPECT_TRUE(controller.isVisible());
}

TEST_F(StatusItemControllerTest, AmpersandsInNamesAndTitlesShowAsWritten)
{
    // A menu shows an item's text with "&" read as a mnemonic mark; what it shows is the
    // action's text without those marks, as iconText() gives it.
    Shelf pinned = shelf("R&D", 1, true);
    // Names with an ampersand go into an open, a saved and a recent shelf and into an upload,
    // because each list writes its rows in its own form.
    setLibrary({shelf("Tom & Jerry", 1), pinned}, {shelf("Q&A", 3)});
    ShareHistory history;
    history.records << upload(QStringLiteral("Fish & Chips"), QUrl(QStringLiteral("https://example.com/s/1")));
    model->setHistory(history);

    // rows() reads text(), which still has the marks in it, so these checks read what the user
    // would see instead.
    const auto shown = [](const QMenu *menu) {
        QStringList out;
        for (QAction *action : menu->actions())
            out << action->iconText();
        return out;
    };
    QMenu *menu = built();
    EXPECT_TRUE(shown(submenu(menu, "All Shelves")).contains("Tom & Jerry"));
    EXPECT_TRUE(shown(menu).contains("R&D"));
    EXPECT_TRUE(shown(submenu(menu, "Recent Shelves")).contains("Q&A — 3 items"));
    EXPECT_TRUE(shown(submenu(menu, "Recent Uploads")).contains("Fish & Chips"));
    // The rows for Alt put the name inside a longer text, so they are checked apart from the plain
    // ones.
    EXPECT_TRUE(shown(submenu(built(true), "Recent Shelves")).contains("Forget “Q&A”"));
}

TEST_F(StatusItemControllerTest, TheIconFollowsAPaletteChangeAfterStart)
{
    // The palette belongs to the whole application, so it is kept here and put back at the end for
    // the tests that follow.
    const QPalette before = QGuiApplication::palette();
    QPalette light = before;
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::WindowText, Qt::black);
    QPalette dark = before;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, Qt::white);

    // Set before the item is shown, so the first icon depends on this palette and not on the
    // desktop's.
    QGuiApplication::setPalette(light);
    controller.setVisible(true);
    ASSERT_TRUE(controller.item());
    // Copies of an icon share one cacheKey(), so comparing keys tells which variant is in use
    // without looking at pixels. This relies on StatusItemIcon::icon() giving the same icon each
    // time it is asked for a variant.
    const auto variant = [this] {
        const qint64 key = controller.item()->icon().cacheKey();
        if (key == StatusItemIcon::icon(StatusItemIcon::Variant::dark).cacheKey())
            return QStringLiteral("dark");
        if (key == StatusItemIcon::icon(StatusItemIcon::Variant::light).cacheKey())
            return QStringLiteral("light");
        return QStringLiteral("other");
    };
    EXPECT_EQ(variant(), "light");
    // No events are processed between this change and the check, so the icon has to follow within
    // the call.
    QGuiApplication::setPalette(dark);
    EXPECT_EQ(variant(), "dark");
    // Changing back shows that the icon follows in both directions and not just once.
    QGuiApplication::setPalette(light);
    EXPECT_EQ(variant(), "light");
    QGuiApplication::setPalette(before);
}

} // namespace

