#include "Pondry/Shelves/ShelfViewModelTestFixture.h"

#include "model/SizeCache.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

using namespace pondry;
using namespace pondry::test;

namespace {

class ShelfViewModelFiles : public ShelfViewModelTest
{
protected:
    QUrl urlOf(const QUuid &id) const
    {
        for (const ShelfItem &item : shelf()->items) {
            if (item.id == id)
                return item.url;
        }
        return {};
    }
    // Every message the shelf showed, in order.
    QStringList messages;
    void recordMessages()
    {
        QObject::connect(vm.get(), &ShelfViewModel::notificationChanged, vm.get(), [this] {
            if (vm->notification())
                messages.append(*vm->notification());
        });
    }
};

TEST_F(ShelfViewModelFiles, AFileRenamedInItsFolderIsFollowedSilentlyAtTheNextCheck)
{
    const ShelfItem item = fileItem("draft.txt");
    open({item});
    recordMessages();
    ASSERT_TRUE(QFile::rename(filePath("draft.txt"), filePath("final.txt")));
    advance(1999ms);
    EXPECT_EQ(urlOf(item.id), item.url) << "the first check runs 2 s after creation";
    advance(1ms);
    EXPECT_EQ(urlOf(item.id), QUrl::fromLocalFile(filePath("final.txt")));
    EXPECT_TRUE(messages.isEmpty());
    const auto bookmark = FileBookmark::fromData(*shelf()->items[0].bookmark);
    ASSERT_TRUE(bookmark);
    EXPECT_EQ(bookmark->path, filePath("final.txt")) << "the stale record is renewed";
}

TEST_F(ShelfViewModelFiles, MissingFilesAreReportedOnceAndTogetherWhenTheyGoAtOnce)
{
    QList<ShelfItem> items;
    for (const char *name : {"one.txt", "two.txt", "three.txt", "four.txt"})
        items.append(fileItem(QString::fromLatin1(name)));
    open(items);
    recordMessages();
    for (int i = 0; i < 3; ++i)
        QFile::remove(items[i].url.toLocalFile());
    advance(2s);
    advance(2s);
    EXPECT_EQ(messages, QStringList{QStringLiteral("3 items can't be found.")});

    QFile::remove(items[3].url.toLocalFile());
    advance(2s);
    advance(2s);
    EXPECT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.value(1), QStringLiteral("“four.txt” can't be found. Rest on it to locate it."));
    EXPECT_EQ(shelf()->items.size(), 4) << "missing items stay on the shelf";
}

TEST_F(ShelfViewModelFiles, AnItemWithoutABookmarkIsNotFollowed)
{
    ShelfItem item = fileItem("loose.txt");
    item.bookmark.reset();
    open({item});
    recordMessages();
    ASSERT_TRUE(QFile::rename(filePath("loose.txt"), filePath("moved.txt")));
    advance(2s);
    EXPECT_EQ(urlOf(item.id), item.url);
    EXPECT_EQ(messages, QStringList{QStringLiteral("“loose.txt” can't be found. Rest on it to locate it.")});
}

TEST_F(ShelfViewModelFiles, AReportedItemWhoseFileComesBackUnderANewNameIsRelinkedSilently)
{
    const ShelfItem item = fileItem("photo.jpg");
    QDir().mkpath(filePath("elsewhere"));
    open({item});
    recordMessages();
    ASSERT_TRUE(QFile::rename(filePath("photo.jpg"), filePath("elsewhere/photo.jpg")));
    advance(2s);
    ASSERT_EQ(messages.size(), 1);
    ASSERT_TRUE(QFile::rename(filePath("elsewhere/photo.jpg"), filePath("photo-2.jpg")));
    advance(2s);
    EXPECT_EQ(urlOf(item.id), QUrl::fromLocalFile(filePath("photo-2.jpg")));
    EXPECT_EQ(messages.size(), 1);
}

TEST_F(ShelfViewModelFiles, LocatingPointsTheItemAtTheChosenFileAndReportsItAgainLater)
{
    const ShelfItem item = fileItem("report.pdf");
    open({item});
    recordMessages();
    QFile::remove(item.url.toLocalFile());
    advance(2s);
    ASSERT_EQ(messages.size(), 1);

    // Cancelling changes nothing, and the item stays reported.
    dialogs->locateAnswers = {std::nullopt};
    vm->locate(item);
    EXPECT_EQ(urlOf(item.id), item.url);
    advance(2s);
    EXPECT_EQ(messages.size(), 1);

    const ShelfItem found = fileItem("found/report.pdf");
    dialogs->locateAnswers = {found.url};
    vm->locate(item);
    ASSERT_EQ(dialogs->locateCalls.size(), 2);
    EXPECT_EQ(dialogs->locateCalls[1].message, QStringLiteral("Locate “report.pdf”"));
    EXPECT_EQ(dialogs->locateCalls[1].folder, QUrl::fromLocalFile(m_files.path()));
    EXPECT_FALSE(dialogs->locateCalls[1].foldersAllowed);
    EXPECT_EQ(urlOf(item.id), found.url);
    EXPECT_EQ(FileBookmark::fromData(*shelf()->items[0].bookmark), FileBookmark::ofUrl(found.url));

    advance(2s);
    EXPECT_EQ(messages.size(), 1);
    QFile::remove(found.url.toLocalFile());
    advance(2s);
    EXPECT_EQ(messages.size(), 2);
}

TEST_F(ShelfViewModelFiles, OnlyFolderItemsLetTheUserPickAFolder)
{
    const ShelfItem folder = folderItem("Projects");
    ShelfItem slashed = fileItem("Other");
    slashed.url = QUrl::fromLocalFile(filePath("Gone") + u'/');
    const ShelfItem file = fileItem("notes.txt");
    open({folder, slashed, file});
    dialogs->locateAnswers = {std::nullopt, std::nullopt, std::nullopt};
    vm->locate(folder);
    vm->locate(slashed);
    vm->locate(file);
    ASSERT_EQ(dialogs->locateCalls.size(), 3);
    EXPECT_TRUE(dialogs->locateCalls[0].foldersAllowed);
    EXPECT_TRUE(dialogs->locateCalls[1].foldersAllowed);
    EXPECT_FALSE(dialogs->locateCalls[2].foldersAllowed);
}

// A long shelf is checked away from the GUI thread; what the pass found is applied to the shelf
// as it is when the pass ends, under the same rules as a short shelf's check.
TEST_F(ShelfViewModelFiles, ALongShelfIsCheckedOnAWorkerUnderTheSameRules)
{
    QList<ShelfItem> items;
    for (int i = 0; i < ShelfViewModel::missingScanInlineLimit + 16; ++i)
        items.append(fileItem(QStringLiteral("file %1.txt").arg(i)));
    open(items);
    recordMessages();
    ASSERT_TRUE(QFile::rename(items[0].url.toLocalFile(), filePath("renamed.txt")));
    for (int i = 1; i <= 3; ++i)
        QFile::remove(items[i].url.toLocalFile());

    advance(2s);
    EXPECT_TRUE(vm->isCheckingMissingFiles());
    EXPECT_TRUE(vm->missingItems().isEmpty()) << "nothing is decided on the calling thread";
    // An item that leaves the shelf while the pass runs is not reported.
    editShelf([&](Shelf &shelf) { shelf.items.removeIf([&](const ShelfItem &i) { return i.id == items[3].id; }); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->isCheckingMissingFiles(); }, 10000));

    EXPECT_EQ(urlOf(items[0].id), QUrl::fromLocalFile(filePath("renamed.txt")));
    EXPECT_EQ(vm->missingItems(), (QSet<QUuid>{items[1].id, items[2].id}));
    EXPECT_EQ(messages, QStringList{QStringLiteral("2 items can't be found.")});

    advance(2s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->isCheckingMissingFiles(); }, 10000));
    EXPECT_EQ(vm->missingItems(), (QSet<QUuid>{items[1].id, items[2].id}));
    EXPECT_EQ(messages.size(), 1) << "reported once";
}

TEST_F(ShelfViewModelFiles, AClosedShelfIsNotChecked)
{
    const ShelfItem item = fileItem("a.txt");
    open({item});
    recordMessages();
    QFile::remove(item.url.toLocalFile());
    closeShelfInLibrary();
    advance(4s);
    EXPECT_TRUE(messages.isEmpty());
}

} // namespace

// The peek bar of a missing file offers "Locate…": the peek has to last until the pointer is there.
TEST_F(ShelfViewModelFiles, AMissingFilesPeekWaitsForThePointerToReachItsBar)
{
    ShelfItem gone = fileItem("gone.txt");
    gone.bookmark.reset();
    QFile::remove(gone.url.toLocalFile());
    const ShelfItem there = fileItem("there.txt");
    open({gone, there});
    ASSERT_EQ(vm->missingItems(), QSet<QUuid>{gone.id});

    vm->peek(gone.id, true);
    advance(ShelfViewModel::peekDelay);
    ASSERT_EQ(vm->peekID(), gone.id);
    // Off the cell, on the way to the bar: still there a moment later.
    vm->peek(gone.id, false);
    advance(300ms);
    EXPECT_EQ(vm->peekID(), gone.id);
    // On the bar, for as long as it takes.
    vm->keepPeek();
    advance(5s);
    EXPECT_EQ(vm->peekID(), gone.id);
    // Off the bar: gone after the moment.
    vm->peek(gone.id, false);
    advance(ShelfViewModel::peekLinger);
    EXPECT_FALSE(vm->peekID());

    // A file that is there has nothing to reach on its bar: its peek goes at once.
    vm->peek(there.id, true);
    advance(ShelfViewModel::peekDelay);
    vm->peek(there.id, false);
    EXPECT_FALSE(vm->peekID());
}

// Return reaches the Locate of one missing item: the selected one, else the peeked one while
// nothing is selected; for anything else the key is left to the panel.
TEST_F(ShelfViewModelFiles, ReturnLocatesTheOneSelectedOrPeekedMissingItem)
{
    ShelfItem gone = fileItem("gone.txt");
    gone.bookmark.reset();
    QFile::remove(gone.url.toLocalFile());
    const ShelfItem there = fileItem("there.txt");
    open({gone, there});
    ASSERT_EQ(vm->missingItems(), QSet<QUuid>{gone.id});
    dialogs->locateAnswers = {std::nullopt, std::nullopt};

    vm->setSelection({there.id});
    EXPECT_FALSE(vm->locateFromKeys()) << "a present item";
    vm->setSelection({gone.id, there.id});
    EXPECT_FALSE(vm->locateFromKeys()) << "two items";
    EXPECT_TRUE(dialogs->locateCalls.isEmpty());

    vm->setSelection({gone.id});
    EXPECT_TRUE(vm->locateFromKeys());
    ASSERT_EQ(dialogs->locateCalls.size(), 1);
    EXPECT_EQ(dialogs->locateCalls[0].message, QStringLiteral("Locate “gone.txt”"));

    // Nothing selected: the peeked item, the one its bar describes.
    vm->setSelection({});
    EXPECT_FALSE(vm->locateFromKeys()) << "nothing peeked";
    vm->peek(gone.id, true);
    advance(ShelfViewModel::peekDelay);
    ASSERT_EQ(vm->peekID(), gone.id);
    EXPECT_TRUE(vm->locateFromKeys());
    EXPECT_EQ(dialogs->locateCalls.size(), 2);
}

// Views take missing files from this set; it must follow the disk both ways, also for files that
// were already reported and then came back.
TEST_F(ShelfViewModelFiles, TheMissingSetFollowsTheDiskAtEachCheckAndShrinksWhenAFileComesBack)
{
    ShelfItem gone = fileItem("gone.txt");
    gone.bookmark.reset();
    QFile::remove(gone.url.toLocalFile());
    ShelfItem comesBack = fileItem("back.txt");
    comesBack.bookmark.reset();
    const ShelfItem stays = fileItem("stays.txt");
    open({gone, comesBack, stays});
    EXPECT_EQ(vm->missingItems(), QSet<QUuid>{gone.id}) << "known before the first timed check";

    QSignalSpy changed(vm.get(), &ShelfViewModel::missingItemsChanged);
    ASSERT_TRUE(QFile::rename(comesBack.url.toLocalFile(), filePath("aside.txt")));
    advance(2s);
    EXPECT_EQ(vm->missingItems(), (QSet<QUuid>{gone.id, comesBack.id}));
    EXPECT_EQ(changed.count(), 1);
    advance(2s);
    EXPECT_EQ(changed.count(), 1) << "an unchanged set is not published again";

    ASSERT_TRUE(QFile::rename(filePath("aside.txt"), comesBack.url.toLocalFile()));
    advance(2s);
    EXPECT_EQ(vm->missingItems(), QSet<QUuid>{gone.id});

    dialogs->locateAnswers = {fileItem("found.txt").url};
    vm->locate(gone);
    EXPECT_TRUE(vm->missingItems().isEmpty()) << "a located item is present at once";
}

namespace {

// Nobody looks at a shelf whose window is hidden, inactive and not under the pointer: its files
// are not checked every interval (the program would wake every 2 s for nothing), and a change
// in one of their folders still brings the check. Looked at again, the shelf is checked at once.
TEST_F(ShelfViewModelFiles, AShelfNobodyLooksAtIsCheckedWhenItsFoldersChangeNotByTheClock)
{
    ShelfItem first = fileItem("first.txt");
    first.bookmark.reset();
    ShelfItem second = fileItem("second.txt");
    second.bookmark.reset();
    open({first, second});
    vm->setAttended(false);
    EXPECT_EQ(vm->watchedFolders(), QStringList{QFileInfo(first.url.toLocalFile()).absolutePath()});
    advance(10s);
    EXPECT_EQ(clock->pendingTasks(), 0u) << "no timed check waits while nobody looks";

    ASSERT_TRUE(QFile::remove(first.url.toLocalFile()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            advance(ShelfViewModel::folderChangeDelay);
            return vm->missingItems() == QSet<QUuid>{first.id};
        },
        10000))
        << "the folder's change brought the check";

    // Looked at again: what went meanwhile shows at once, and the clock takes over.
    vm->setAttended(true);
    ASSERT_TRUE(QFile::rename(second.url.toLocalFile(), filePath("aside.txt")));
    EXPECT_TRUE(vm->watchedFolders().isEmpty());
    vm->setAttended(false);
    vm->setAttended(true);
    EXPECT_EQ(vm->missingItems(), (QSet<QUuid>{first.id, second.id}));
    ASSERT_TRUE(QFile::rename(filePath("aside.txt"), second.url.toLocalFile()));
    advance(2s);
    EXPECT_EQ(vm->missingItems(), QSet<QUuid>{first.id});
}


// Nobody attends the shelf: a file of it rewritten in place, which leaves its folder's entries as
// they were, still brings the check, and the views are told to draw it anew.
TEST_F(ShelfViewModelFiles, AFileRewrittenInPlaceOnAShelfNobodyAttendsIsNoticed)
{
    const ShelfItem picture = fileItem("picture.png", "old");
    open({picture});
    vm->setAttended(false);
    QSignalSpy changed(vm.get(), &ShelfViewModel::filesChanged);
    {
        QFile file(picture.url.toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("a newer picture");
    }
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            advance(ShelfViewModel::folderChangeDelay);
            return !changed.isEmpty();
        },
        5000));
}

// A folder item's insides are watched while its shelf is open: a file growing deep inside, which
// leaves the folder's own time and size as they were, has the folder measured again soon after
// the change when nobody attends the shelf, and at the next timed check when someone does.
TEST_F(ShelfViewModelFiles, AFileGrowingInsideAFolderItemHasTheFolderMeasuredAgain)
{
    const ShelfItem folder = folderItem("Project");
    const QString inside = fileItem("Project/deep/notes.txt", "1234").url.toLocalFile();
    open({folder, fileItem("loose.txt")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->treesWatched(); }, 5000));
    EXPECT_EQ(vm->watchedTrees(), (QHash<QUuid, QString>{{folder.id, filePath("Project")}}));
    const auto size = [&] { return SizeCache::shared().size(folder.url, {}); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return size() == 4; }, 5000));
    const auto grow = [&](const QByteArray &bytes) {
        QFile file(inside);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(bytes);
    };

    vm->setAttended(false);
    QSignalSpy changed(vm.get(), &ShelfViewModel::filesChanged);
    grow("567890");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            advance(ShelfViewModel::folderChangeDelay);
            return !changed.isEmpty();
        },
        5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return size() == 10; }, 5000)) << size().value_or(-1);

    vm->setAttended(true);
    changed.clear();
    grow("abcde");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            advance(ShelfViewModel::missingFileInterval);
            return !changed.isEmpty();
        },
        5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return size() == 15; }, 5000)) << size().value_or(-1);

    // Off the shelf, its tree is no longer watched.
    vm->remove({folder});
    EXPECT_TRUE(QTest::qWaitFor([&] { return vm->watchedTrees().isEmpty(); }, 5000));
}

} // namespace
