/*
 * Performs shelf actions through the executor and checks what each leaves behind: files on disk,
 * items in the library, clipboard contents, notices, alerts, and calls on the desktop, window or
 * coordinator. Most tests open a shelf of real files, load the scripted answers, perform an action
 * and compare. Copying, moving and compressing finish on worker threads, so those tests call
 * finishWork() first, while pasting needs only the event queue drained. Several tests break
 * something midway, such as a deleted file or a view model that goes away, to pin down what must
 * stay untouched. The last test swaps the recording coordinator for a real one with fake windows.
 */
#include "Pondry/Actions/ActionsTestFixture.h"
#include "Pondry/Shelves/FakeShelfWindow.h"

#include "Shelves/ShelfCoordinator.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

using namespace pondry;
using namespace pondry::test;

namespace {

class ShelfActionsTest : public ActionsTest
{
protected:
    // Names run from f0.txt to f(n-1).txt, so a prefix of the list is a smaller selection of the
    // same files.
    QList<ShelfItem> files(int n)
    {
        QList<ShelfItem> items;
        for (int i = 0; i < n; ++i)
            items.append(fileItem(QStringLiteral("f%1.txt").arg(i)));
        return items;
    }
    static QStringList pathsOf(const QList<ShelfItem> &items)
    {
        QStringList paths;
        for (const ShelfItem &item : items)
            paths.append(item.url.toLocalFile());
        return paths;
    }
    // The names inside a zip archive, as unzip lists them.
    static QStringList zipNames(const QString &archive)
    {
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive});
        EXPECT_TRUE(unzip.waitForFinished());
        QStringList names = QString::fromUtf8(unzip.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        names.sort();
        return names;
    }
};

// Each count is tested on both sides of its limit: 4 files open at once and 5 ask, 10 are revealed
// at once and 11 ask. Where a question is due, the action runs twice, declined first and accepted
// second.
TEST_F(ShelfActionsTest, OpenAndRevealAskFirstOnlyFromTheirThresholds)
{
    struct Case
    {
        ActionID action;
        int count;
        bool asks;
        QString question;
    };
    const Case cases[] = {
        {ActionID::open, 4, false, {}},
        {ActionID::open, 5, true, QStringLiteral("Open all 5 files?")},
        {ActionID::reveal, 10, false, {}},
        {ActionID::reveal, 11, true, QStringLiteral("Show all 11 files in the file manager?")},
    };
    // Eleven is the largest count in the table, and each case takes its first few files from this
    // list.
    const QList<ShelfItem> items = files(11);
    open(items);
    const QString kind[] = {QStringLiteral("open"), QStringLiteral("reveal")};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        const QList<ShelfItem> some = items.mid(0, c.count);
        const QString expectedKind = c.action == ActionID::open ? kind[0] : kind[1];
        desktop->calls.clear();
        alerts->shown.clear();
        if (c.asks) {
            // Declined: nothing happens.
            alerts->answers = {1};
            // The scripted answer 1 picks the second button, which the check below confirms is
            // Cancel.
            executor.perform(c.action, some, *vm);
            ASSERT_EQ(alerts->shown.size(), 1);
            EXPECT_EQ(alerts->shown[0].message, c.question);
            EXPECT_EQ(alerts->shown[0].buttons.value(1), QStringLiteral("Cancel"));
            EXPECT_TRUE(desktop->calls.isEmpty());
            alerts->shown.clear();
        }
        // The answer queue is empty by now, so a question gets the default 0, the first button,
        // and the action goes ahead.
        executor.perform(c.action, some, *vm);
        EXPECT_EQ(alerts->shown.size(), c.asks ? 1 : 0);
        EXPECT_EQ(desktop->calls, (QList<RecordingDesktop::Call>{{expectedKind, pathsOf(some)}}));
    }
    // The list is cleared for each case, so entry 0 is the question from the last one, revealing
    // 11 files.
    EXPECT_EQ(alerts->shown[0].informativeText,
              QStringLiteral("Files from different folders each get their own file manager window."));
}

// Mail, open and show in the file manager said nothing when the desktop could not do them.
TEST_F(ShelfActionsTest, ADesktopLaunchThatFailedShowsANoticeWithTheReason)
{
    const ShelfItem report = fileItem(QStringLiteral("Report.pdf"));
    const ShelfItem notes = fileItem(QStringLiteral("notes.txt"));
    open({report, notes});
    struct Case
    {
        ActionID action;
        QList<ShelfItem> items;
        QString error, expected;
    };
    // The reason from the desktop is passed on unchanged after a prefix chosen by action. Opening
    // also varies with the count: one item gives "the file" and two give "the files".
    const QList<Case> cases{
        {ActionID::mail, {report}, QStringLiteral("no mail program is set up"),
         QStringLiteral("Couldn't start a mail message: no mail program is set up")},
        {ActionID::open, {report}, QStringLiteral("no application is set up to open it"),
         QStringLiteral("Couldn't open the file: no application is set up to open it")},
        {ActionID::open, {report, notes}, QStringLiteral("xdg-open ended with status 9"),
         QStringLiteral("Couldn't open the files: xdg-open ended with status 9")},
        {ActionID::reveal, {report}, QStringLiteral("the application could not do it"),
         QStringLiteral("Couldn't show it in the file manager: the application could not do it")},
    };
    // The expected texts all differ, so a notice left over from the case before cannot pass for
    // the current one.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        advance(4s);
        desktop->error = c.error;
        executor.perform(c.action, c.items, *vm);
        EXPECT_EQ(notice(), c.expected);
    }
}

// Three outcomes are told apart: mail that starts without a notice, items that mail refuses, and
// services this desktop lacks. The last two must name different causes, since only one of them is
// about the file.
TEST_F(ShelfActionsTest, MailTakesRegularFilesAndOtherSharingAnswersThatThisComputerLacksIt)
{
    const ShelfItem report = fileItem(QStringLiteral("Report.pdf"));
    const ShelfItem comma = fileItem(QStringLiteral("a,b.txt"));
    const ShelfItem folder = folderItem(QStringLiteral("Folder"));
    open({report, comma, folder});

    executor.perform(ActionID::mail, {report}, *vm);
    EXPECT_EQ(desktop->calls, (QList<RecordingDesktop::Call>{{QStringLiteral("mail"), pathsOf({report})}}));
    EXPECT_EQ(vm->notification(), std::nullopt);

    // Cleared here so that the check at the end covers the refusals and the missing services
    // together.
    desktop->calls.clear();
    // The pair is refused as a whole: Report.pdf went through alone just above, but it is not sent
    // without its companion.
    for (const QList<ShelfItem> &refused : {QList<ShelfItem>{report, comma}, QList<ShelfItem>{folder}}) {
        executor.perform(ActionID::mail, refused, *vm);
        EXPECT_EQ(notice(), QStringLiteral("This kind of file can't be shared that way."));
    }
    // These are no fault of the file: this desktop has no such service.
    const std::pair<ActionID, QString> absent[] = {
        {ActionID::airdrop, QStringLiteral("AirDrop is not available on this computer.")},
        {ActionID::messages, QStringLiteral("Messages is not available on this computer.")},
        {ActionID::notes, QStringLiteral("Notes is not available on this computer.")},
    };
    for (const auto &[action, expected] : absent) {
        advance(4s);
        executor.perform(action, {report}, *vm);
        EXPECT_EQ(notice(), expected);
    }
    EXPECT_TRUE(desktop->calls.isEmpty());
}

// A single item is named in the notice and several are counted. Copying offers the files both as
// URLs and in the GNOME format, whose first line is the operation and whose next is the encoded
// URL. Copying paths puts plain local paths on the clipboard, one per line, with no newline after
// the last.
TEST_F(ShelfActionsTest, CopyPutsFilesOnTheClipboardForFileManagersAndCopyPathsPutsLines)
{
    const ShelfItem report = fileItem(QStringLiteral("Report.pdf"));
    const QList<ShelfItem> three = files(3);
    open(QList<ShelfItem>{report} + three);
    QClipboard *clipboard = QGuiApplication::clipboard();

    executor.perform(ActionID::copy, {report}, *vm);
    EXPECT_EQ(notice(), QStringLiteral("Copied Report.pdf"));
    EXPECT_EQ(clipboard->mimeData()->urls(), QList<QUrl>{report.url});
    EXPECT_EQ(clipboard->mimeData()->data(QStringLiteral("x-special/gnome-copied-files")),
              "copy\n" + report.url.toEncoded());

    executor.perform(ActionID::copy, three, *vm);
    EXPECT_EQ(notice(), QStringLiteral("Copied 3 items"));
    EXPECT_EQ(clipboard->mimeData()->urls().size(), 3);

    executor.perform(ActionID::copyPaths, three.mid(0, 2), *vm);
    EXPECT_EQ(notice(), QStringLiteral("Paths copied"));
    EXPECT_EQ(clipboard->text(), three[0].url.toLocalFile() + u'\n' + three[1].url.toLocalFile());
}

// Both paste actions have to behave alike on an empty clipboard. The import answers later through
// the event queue, so each step drains events before it reads the notice or the window.
TEST_F(ShelfActionsTest, PasteAddsWhatTheClipboardHoldsOrSaysItHoldsNothing)
{
    openInWindow(files(1));
    for (ActionID action : {ActionID::paste, ActionID::addFromClipboard}) {
        // The fake importer's result stays empty until a file is set near the end, so neither the
        // empty clipboard nor the oversized text can add anything.
        importer.result.clear();
        executor.perform(action, {}, *vm);
        drainEvents(); // the import writes off the GUI thread and answers later
        EXPECT_EQ(notice(), QStringLiteral("The clipboard has no files or text."));
        EXPECT_TRUE(window.added.isEmpty());
    }
    // Text beyond the import's limit brings nothing, and the notice says why.
    QGuiApplication::clipboard()->setText(QString(PasteboardImportInterface::maxTextBytes + 1, QLatin1Char('x')));
    executor.perform(ActionID::paste, {}, *vm);
    drainEvents();
    EXPECT_EQ(notice(), QStringLiteral("The text is larger than 16 MB and was not added."));
    // Without this the oversized text would still be on the clipboard when the next paste runs.
    QGuiApplication::clipboard()->clear();
    const ShelfItem pasted = fileItem(QStringLiteral("pasted.txt"));
    importer.result = {pasted};
    executor.perform(ActionID::paste, {}, *vm);
    drainEvents();
    // The pasted item arrives at the window as one batch, and it is the only batch of the whole
    // test.
    EXPECT_EQ(window.added, QList<QList<ShelfItem>>{{pasted}});
}

// Covers a name already taken, a name that differs only in case, a cancelled dialog and an empty
// list. After a successful rename the item must point at the new file with both its URL and its
// bookmark.
TEST_F(ShelfActionsTest, RenameKeepsTheItemOnItsFileAndNeverReplacesAnother)
{
    // The base name ends before the last dot: "Photo.final" is 5 + 1 + 5 = 11 characters. A
    // leading dot starts no extension, so ".bashrc" counts in full, as does a name without a dot.
    EXPECT_EQ(ActionDialogs::baseNameLength(QStringLiteral("Photo.final.jpeg")), 11);
    EXPECT_EQ(ActionDialogs::baseNameLength(QStringLiteral(".bashrc")), 7);
    EXPECT_EQ(ActionDialogs::baseNameLength(QStringLiteral("README")), 6);

    // The different contents show later which file ended up under the new name.
    const ShelfItem a = fileItem(QStringLiteral("a.txt"), "A");
    const ShelfItem b = fileItem(QStringLiteral("b.txt"), "B");
    open({a, b});

    // Taken: an alert, the file and the shelf as they were.
    actionDialogs->renameAnswers = {QStringLiteral("a.txt")};
    executor.perform(ActionID::rename, {b}, *vm);
    EXPECT_EQ(actionDialogs->renameCalls, QStringList{QStringLiteral("b.txt")});
    ASSERT_EQ(alerts->shown.size(), 1);
    EXPECT_EQ(alerts->shown[0].message, QStringLiteral("Could not rename file"));
    EXPECT_EQ(alerts->shown[0].informativeText, QStringLiteral("That name is taken. Try another one."));
    EXPECT_EQ(itemOnShelf(b.id)->url, b.url);

    // Another case is another name here.
    actionDialogs->renameAnswers = {QStringLiteral("A.txt")};
    // Two items are passed, but only the first is renamed: b takes the new name and a keeps its
    // own.
    executor.perform(ActionID::rename, {b, a}, *vm);
    const ShelfItem *renamed = itemOnShelf(b.id);
    EXPECT_EQ(renamed->url, QUrl::fromLocalFile(filePath(QStringLiteral("A.txt"))));
    // The bookmark is compared with a fresh one of the new URL, so a rename that updated the URL
    // alone would fail here.
    EXPECT_EQ(renamed->bookmark, FileBookmark::ofUrl(renamed->url)->toData());
    QFile file(filePath(QStringLiteral("A.txt")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "B");
    EXPECT_EQ(itemOnShelf(a.id)->url, a.url);

    // Cancelled, or nothing to rename: nothing.
    actionDialogs->renameAnswers = {std::nullopt};
    executor.perform(ActionID::rename, {a}, *vm);
    executor.perform(ActionID::rename, {}, *vm);
    // The three calls are two for b and one for a. The empty list opened no dialog.
    EXPECT_EQ(actionDialogs->renameCalls.size(), 3);
    EXPECT_EQ(itemOnShelf(a.id)->url, a.url);
}

// The view model is destroyed while the rename dialog is open, and the dialog still returns a
// name. The action must notice that before it touches the file or the view model, so a.txt stays
// and z.txt never appears.
TEST_F(ShelfActionsTest, ARenameAnsweredAfterTheShelfWentStopsQuietly)
{
    const ShelfItem a = fileItem(QStringLiteral("a.txt"));
    open({a});
    actionDialogs->renameAnswers = {QStringLiteral("z.txt")};
    // The dialog's own event loop is where the shelf goes.
    actionDialogs->whileShowing = [this] { vm.reset(); };
    // This pointer dangles as soon as the hook has run, and nothing after the call uses it.
    ShelfViewModel *raw = vm.get();
    executor.perform(ActionID::rename, {a}, *raw);
    EXPECT_TRUE(QFileInfo::exists(a.url.toLocalFile()));
    EXPECT_FALSE(QFileInfo::exists(filePath(QStringLiteral("z.txt"))));
}

// Copying leaves the shelf item on its original file, while moving points it at the new place. The
// chooser's message names a single item and counts several, and the notice gives the last part of
// the folder's path.
TEST_F(ShelfActionsTest, CopyAndMoveToAFolderReportWhereAndRepointMovedShelfItems)
{
    const ShelfItem a = fileItem(QStringLiteral("a.txt"));
    const ShelfItem b = fileItem(QStringLiteral("b.txt"));
    const ShelfItem c = fileItem(QStringLiteral("c.txt"));
    open({a, b, c});
    const QString desktopFolder = filePath(QStringLiteral("Desktop"));
    const QString archive = filePath(QStringLiteral("Archive"));
    QDir().mkpath(desktopFolder);
    QDir().mkpath(archive);

    actionDialogs->folderAnswers = {desktopFolder};
    executor.perform(ActionID::copyToFolder, {a}, *vm);
    finishWork();
    EXPECT_EQ(actionDialogs->folderCalls.last(),
              qMakePair(QStringLiteral("Choose where “a.txt” goes."), QStringLiteral("Copy Here")));
    EXPECT_EQ(notice(), QStringLiteral("Copied to Desktop"));
    EXPECT_TRUE(QFileInfo::exists(desktopFolder + QStringLiteral("/a.txt")));
    EXPECT_EQ(itemOnShelf(a.id)->url, a.url);

    // Moving the shelf's items through the view model, as the menu does.
    actionDialogs->folderAnswers = {archive};
    // No items are passed to perform() below, so the selection of b and c decides what is moved.
    vm->setSelection({b.id, c.id});
    vm->perform(ActionID::moveToFolder);
    finishWork();
    EXPECT_EQ(actionDialogs->folderCalls.last(),
              qMakePair(QStringLiteral("Choose where the 2 items go."), QStringLiteral("Move Here")));
    EXPECT_EQ(notice(), QStringLiteral("Moved 2 items to Archive"));
    EXPECT_EQ(itemOnShelf(b.id)->url, QUrl::fromLocalFile(archive + QStringLiteral("/b.txt")));
    EXPECT_EQ(itemOnShelf(c.id)->url, QUrl::fromLocalFile(archive + QStringLiteral("/c.txt")));
    // As with renaming, the bookmark has to follow the file along with the URL.
    EXPECT_EQ(itemOnShelf(c.id)->bookmark, FileBookmark::ofUrl(itemOnShelf(c.id)->url)->toData());
    EXPECT_FALSE(QFileInfo::exists(b.url.toLocalFile()));

    // Cancelled: nothing.
    actionDialogs->folderAnswers = {std::nullopt};
    executor.perform(ActionID::moveToFolder, {a}, *vm);
    // Waiting here makes sure that no move is still under way when the file is checked.
    finishWork();
    EXPECT_TRUE(QFileInfo::exists(a.url.toLocalFile()));
}

// The two files that are moved were never on the shelf; they stand for items dropped onto an
// action. They reach the target folder and the notice counts them, but there is no shelf item to
// repoint, so the library must equal the copy taken beforehand.
TEST_F(ShelfActionsTest, MovedDropItemsLeaveTheShelfAlone)
{
    const ShelfItem a = fileItem(QStringLiteral("a.txt"));
    open({a});
    const ShelfLibrary before = model->library();
    const QList<ShelfItem> dropped{fileItem(QStringLiteral("x.txt")), fileItem(QStringLiteral("y.txt"))};
    const QString target = filePath(QStringLiteral("Target"));
    QDir().mkpath(target);
    actionDialogs->folderAnswers = {target};
    vm->setActionOverride(dropped);
    executor.perform(ActionID::moveToFolder, dropped, *vm);
    finishWork();
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/x.txt")));
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/y.txt")));
    EXPECT_EQ(model->library(), before);
    EXPECT_EQ(notice(), QStringLiteral("Moved 2 items to Target"));
}

// A move that fails part-way used to leave the items that had moved pointing at their old,
// now empty, places.
TEST_F(ShelfActionsTest, AMoveThatFailsPartWayRepointsWhatMovedBeforeReporting)
{
    const ShelfItem a = fileItem(QStringLiteral("a.txt"));
    const ShelfItem gone = fileItem(QStringLiteral("gone.txt"));
    const ShelfItem c = fileItem(QStringLiteral("c.txt"));
    open({a, gone, c});
    // The file disappears after the shelf has taken it in, so the move meets the gap only when it
    // gets to the second item.
    QFile::remove(gone.url.toLocalFile());
    const QString target = filePath(QStringLiteral("Target"));
    QDir().mkpath(target);
    actionDialogs->folderAnswers = {target};
    executor.perform(ActionID::moveToFolder, {a, gone, c}, *vm);
    finishWork();
    // The move stops at the first failure. Item a was moved and now points into Target, while c,
    // which comes after the missing file, stays where it was both on disk and on the shelf.
    EXPECT_EQ(notice(), QStringLiteral("“gone.txt” isn't where it used to be."));
    EXPECT_EQ(itemOnShelf(a.id)->url, QUrl::fromLocalFile(target + QStringLiteral("/a.txt")));
    EXPECT_EQ(itemOnShelf(gone.id)->url, gone.url);
    EXPECT_EQ(itemOnShelf(c.id)->url, c.url);
    EXPECT_TRUE(QFileInfo::exists(c.url.toLocalFile()));
}

// Three ways of choosing what to pack are run in turn on one shelf, and the archive's entries show
// which items were taken. The archives are real, so the test is skipped where the tools are
// missing.
TEST_F(ShelfActionsTest, CompressPacksASelectionAGroupOrTheWholeShelfOntoTheShelf)
{
    if (QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
        GTEST_SKIP() << "zip and unzip are needed";
    const ShelfItem a = fileItem(QStringLiteral("a.txt"));
    const ShelfItem b = fileItem(QStringLiteral("b.txt"));
    const ShelfItem c = fileItem(QStringLiteral("c.txt"));
    openInWindow({a, b, c});
    editShelf([&](Shelf &s) {
        for (ShelfItem &item : s.items) {
            if (item.id == b.id || item.id == c.id) {
                item.groupID = QUuid::createUuid();
                item.groupName = QStringLiteral("Pair");
            }
        }
    });

    struct Case
    {
        const char *what;
        QSet<QUuid> selection;
        std::optional<QList<ShelfItem>> items;
        QStringList names;
    };
    // Items passed explicitly win over the selection: the second case selects a but packs b and c.
    // With no items and no selection, the whole shelf is packed.
    const Case cases[] = {
        {"selection", {a.id}, std::nullopt, {QStringLiteral("a.txt")}},
        {"group", {a.id}, QList<ShelfItem>{b, c}, {QStringLiteral("b.txt"), QStringLiteral("c.txt")}},
        {"whole shelf", {}, std::nullopt, {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // The test window records added items without putting them on the shelf. An archive from
        // one case therefore does not turn up among the files of the whole-shelf case.
        window.added.clear();
        vm->setSelection(k.selection);
        vm->perform(ActionID::compress, k.items);
        // This has to be read before finishWork(), because the progress notice is gone once the
        // archive has been delivered.
        EXPECT_EQ(notice(), QStringLiteral("Compressing…"));
        finishWork();
        ASSERT_EQ(window.added.size(), 1);
        ASSERT_EQ(window.added[0].size(), 1);
        const QString archive = window.added[0][0].url.toLocalFile();
        EXPECT_TRUE(archive.startsWith(model->folders().folder(AppFolders::Kind::archives)));
        EXPECT_EQ(zipNames(archive), k.names);
        // "Compressing…" once stayed after the archive was on the shelf.
        EXPECT_EQ(vm->notification(), std::nullopt);
    }
}

// The file is deleted after it was shelved, so packing cannot find it. The reason must take the
// place of the progress notice, and no archive may reach the window.
TEST_F(ShelfActionsTest, ACompressionThatFailsSaysWhy)
{
    const ShelfItem gone = fileItem(QStringLiteral("gone.txt"));
    openInWindow({gone});
    QFile::remove(gone.url.toLocalFile());
    executor.perform(ActionID::compress, {gone}, *vm);
    finishWork();
    EXPECT_EQ(notice(), QStringLiteral("“gone.txt” isn't where it used to be."));
    EXPECT_TRUE(window.added.isEmpty());
}

// The window's view model goes away between starting the compression and receiving its result. The
// archive must then be added to the shelf in the library, since there is no window left to hand it
// to.
TEST_F(ShelfActionsTest, AnArchiveFinishedAfterTheWindowClosedStillReachesItsShelf)
{
    if (QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty())
        GTEST_SKIP() << "zip is needed";
    const ShelfItem a = fileItem(QStringLiteral("a.txt"));
    openInWindow({a});
    executor.perform(ActionID::compress, {a}, *vm);
    // Even if the worker has already finished, its result is delivered on the GUI thread by
    // finishWork(), and so after the view model is gone.
    vm.reset();
    finishWork();
    ASSERT_EQ(shelf()->items.size(), 2);
    // The archive comes after the item that was there, and takes its name from the single file:
    // a.txt becomes a.zip.
    EXPECT_TRUE(shelf()->items[1].url.toLocalFile().endsWith(QStringLiteral("/a.zip")));
}

// One shelf passes through a chain of actions, so each step starts from the state the previous one
// left. The final check on the desktop covers the whole chain: none of these actions may call it.
TEST_F(ShelfActionsTest, ShelfActionsChangeTheLibraryAndTheWindow)
{
    const ShelfItem a = fileItem(QStringLiteral("a.txt"));
    const ShelfItem b = fileItem(QStringLiteral("b.txt"));
    const ShelfItem c = fileItem(QStringLiteral("c.txt"));
    openInWindow({a, b, c});

    executor.perform(ActionID::showInNewShelf, {a}, *vm);
    ASSERT_EQ(model->library().open.size(), 2);
    // Showing an item in a new shelf leaves the source with its three items, whereas moving b,
    // just below, takes it out of the source.
    EXPECT_EQ(shelfItemIDs().size(), 3);
    executor.perform(ActionID::moveToNewShelf, {b}, *vm);
    ASSERT_EQ(model->library().open.size(), 3);
    EXPECT_EQ(shelfItemIDs(), (QList<QUuid>{a.id, c.id}));
    // New shelves are appended after the source, so entries 1 and 2 are the two just made, and
    // each was shown once in that order.
    EXPECT_EQ(coordinator.shown, (QList<QUuid>{model->library().open[1].id, model->library().open[2].id}));

    executor.perform(ActionID::dock, {}, *vm);
    // The same action docks or undocks depending on the edge the window reports. The recording
    // window does not change that itself, so the test sets it between the two calls.
    window.docked = DockEdge::right;
    executor.perform(ActionID::dock, {}, *vm);
    executor.perform(ActionID::quickLook, {a, c}, *vm);
    EXPECT_EQ(window.calls, (QStringList{QStringLiteral("dock"), QStringLiteral("undock"), QStringLiteral("quicklook 0")}));
    EXPECT_EQ(window.previewed, (QList<QUrl>{a.url, c.url}));

    executor.perform(ActionID::customize, {}, *vm);
    EXPECT_TRUE(vm->showCustomize());

    // Open With and Sort change nothing in the library when they come straight to the executor.
    const ShelfLibrary before = model->library();
    executor.perform(ActionID::openWith, {a}, *vm);
    executor.perform(ActionID::sort, {a}, *vm);
    EXPECT_EQ(model->library(), before);

    executor.perform(ActionID::remove, {a}, *vm);
    EXPECT_EQ(shelfItemIDs(), QList<QUuid>{c.id});
    // The removed item is kept for undo, so it can still be brought back after leaving the shelf.
    EXPECT_EQ(vm->undoRemoved(), QList<ShelfItem>{a});

    vm->setSelection({c.id});
    executor.perform(ActionID::clear, {}, *vm);
    // Clearing empties the shelf and drops the selection, but the shelf itself stays open.
    ASSERT_NE(shelf(), nullptr);
    EXPECT_TRUE(shelf()->items.isEmpty());
    EXPECT_TRUE(vm->selection().isEmpty());
    EXPECT_TRUE(desktop->calls.isEmpty());
}

// The shelf is opened without a host, so these actions have no window to turn to. They must return
// quietly, without even a notice.
TEST_F(ShelfActionsTest, WithoutAWindowTheWindowActionsDoNothing)
{
    const ShelfItem a = fileItem(QStringLiteral("a.txt"));
    open({a});
    for (ActionID action : {ActionID::dock, ActionID::quickLook, ActionID::shareMore})
        executor.perform(action, {a}, *vm);
    EXPECT_EQ(vm->notification(), std::nullopt);
}

// Before a link service is set up, asking for a link leads only to a notice that says where to do
// it. With a service registered, the Dropbox action opens the sharing options for it, and sending
// to a device passes the item on directly.
TEST_F(ShelfActionsTest, CloudLinksShareTheTargetsAndDevicesGetTheItems)
{
    const ShelfItem a = fileItem(QStringLiteral("a.txt"));
    open({a});
    executor.perform(ActionID::copyLink, {a}, *vm);
    EXPECT_EQ(notice(), QStringLiteral("Set this up first in Settings › Services."));

    auto dropbox = std::make_shared<FakeShareService>();
    dropbox->identifier = QStringLiteral("dropbox");
    dropbox->displayName = QStringLiteral("Dropbox");
    // The key has to match the identifier, since the action finds its service in the registry by
    // that name.
    registry.services.insert(QStringLiteral("dropbox"), dropbox);
    executor.perform(ActionID::dropbox, {a}, *vm);
    // The check comes before the dereference below, because as() gives null when sharing is in
    // another state.
    ASSERT_NE(vm->share().as<ShelfViewModel::ShareState::Options>(), nullptr);
    EXPECT_EQ(vm->share().as<ShelfViewModel::ShareState::Options>()->serviceID, QStringLiteral("dropbox"));

    executor.perform(ActionID::sendToDevice, {a}, *vm);
    // The items arrive as one send holding the whole list, not as a send for each item.
    EXPECT_EQ(devices.sends, QList<QList<ShelfItem>>{{a}});
}

TEST_F(ShelfActionsTest, MoreOffersTheWaysOfSharingThisDesktopHasNearTheTopRightCorner)
{
    const ShelfItem a = fileItem(QStringLiteral("a.txt"));
    openInWindow({a});
    // The enabled services are listed out of menu order: S3 comes before Dropbox here and after it
    // in the menu. The service behind Copy Link gets no "Link via" entry of its own.
    editSettings([](AppSettings &s) {
        s.linkService = QStringLiteral("icloud");
        s.enabledServices = {QStringLiteral("icloud"), QStringLiteral("s3"), QStringLiteral("dropbox")};
    });
    // Send to Device only once a device is paired.
    executor.perform(ActionID::shareMore, {a}, *vm);
    EXPECT_EQ(window.menuTitles,
              (QStringList{QStringLiteral("Mail"), QStringLiteral("-"), QStringLiteral("Copy Link"),
                           QStringLiteral("Link via Dropbox"), QStringLiteral("Link via S3")}));
    // With one device present, the same action builds a fresh menu that gains Send to Device right
    // after Mail.
    devices.targets = {{QStringLiteral("P1"), QStringLiteral("Phone"), QStringLiteral("iphone"), true}};
    executor.perform(ActionID::shareMore, {a}, *vm);
    EXPECT_EQ(window.menuTitles,
              (QStringList{QStringLiteral("Mail"), QStringLiteral("Send to Device"), QStringLiteral("-"),
                           QStringLiteral("Copy Link"), QStringLiteral("Link via Dropbox"),
                           QStringLiteral("Link via S3")}));
    // The point is relative to the panel, which is 250 by 290: 250 - 30 = 220 and 290 - 30 = 260.
    EXPECT_EQ(window.menuPoint, QPointF(220, 260));

    // Its entries act on the items it was made for.
    vm->setSelection({});
    // The first entry is Mail. With the selection now empty, it can find item a only if the menu
    // kept the items it was built for. Choosing it also puts the action at the head of the recent
    // ones.
    window.menu->actions().constFirst()->trigger();
    EXPECT_EQ(desktop->calls, (QList<RecordingDesktop::Call>{{QStringLiteral("mail"), pathsOf({a})}}));
    EXPECT_EQ(model->settings().recentActions.value(0), QStringLiteral("mail"));
}

} // namespace

namespace {

// Duplicate and Split went through the coordinator's reopen-from-recent call, which cannot find
// a shelf that is already open: no window came, the user saw "This shelf can't be reopened",
// and split items sat on a shelf nobody could see.
TEST_F(ShelfActionsTest, NewShelfActionsShowTheNewShelfInAWindowBesideTheSource)
{
    // These pointers do not own the windows; each window is handed over to the coordinator that
    // asked for it. The list is declared before the coordinator because the factory writes to it
    // by reference.
    std::vector<FakeShelfWindow *> made;
    ShelfCoordinator::Environment env;
    // The real coordinator reports through the same scripted alerts, so the check at the end would
    // see any complaint from it.
    env.alerts = alerts;
    env.makeWindow = [&](const QUuid &id, ShelfCoordinator &) {
        auto window = std::make_unique<FakeShelfWindow>(id);
        made.push_back(window.get());
        return window;
    };
    ShelfCoordinator real(*model, env);
    ShellServices::shared().coordinator = &real;

    const ShelfItem a = fileItem(QStringLiteral("a.txt"));
    const ShelfItem b = fileItem(QStringLiteral("b.txt"));
    openInWindow({a, b});
    // The source panel's frame is (100, 500, 250 x 290): right edge 350, middle 645.
    const QPointF beside(350 + 120, 645);
    // The order matters: showing b in a new shelf leaves it on the source, so the second action
    // can still move it from there.
    for (const ActionID action : {ActionID::showInNewShelf, ActionID::moveToNewShelf}) {
        SCOPED_TRACE(rawValue(action).toStdString());
        const qsizetype before = model->library().open.size();
        executor.perform(action, {b}, *vm);
        ASSERT_EQ(model->library().open.size(), before + 1);
        const Shelf &spun = model->library().open.constLast();
        ASSERT_EQ(spun.items.size(), 1);
        // The new shelf's item refers to the same file as the source item; the file itself is not
        // duplicated.
        EXPECT_EQ(spun.items[0].url, b.url);
        // The cast holds because the factory above makes windows of this one type.
        FakeShelfWindow *window = static_cast<FakeShelfWindow *>(real.controller(spun.id));
        ASSERT_NE(window, nullptr) << "the new shelf got no window";
        EXPECT_TRUE(window->isVisible());
        // The source panel does not move between the two actions, so both new shelves are expected
        // at the same point.
        EXPECT_EQ(window->presentedAt, std::optional<QPointF>(beside));
    }
    // Two actions make two windows. The source shelf is shown in the fixture's own window, which
    // did not come from this factory.
    EXPECT_EQ(made.size(), 2u);
    EXPECT_EQ(shelfItemIDs(), QList<QUuid>{a.id});
    // The streamed message is evaluated only when the check fails, so constFirst() is not called
    // on an empty list.
    EXPECT_TRUE(alerts->shown.isEmpty()) << alerts->shown.constFirst().message.toStdString();
    // The real coordinator ends with this function, so the shared pointer goes back to the
    // fixture's recorder.
    ShellServices::shared().coordinator = &coordinator;
}

} // namespace
