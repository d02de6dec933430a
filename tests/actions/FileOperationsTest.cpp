/*
 * Tries renaming, copying, moving, removing and compressing on real files and compares the disk
 * afterwards with the returned value. rename() and compressNow() give either a path or an error.
 * copyOrMoveNow() gives a placement that can hold both finished paths and an error, and remove()
 * and runNow() give an error or nothing. The calls ending in "Now" finish before they return,
 * while copyOrMove() and run() deliver the same kind of outcome through a future. The Compress
 * suite also needs an AppFolders, whose temporary folder is inspected for leftovers.
 */
#include "FileFixture.h"

#include "actions/FileOperations.h"
#include "storage/AppFolders.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

using namespace pondry;
using pondry::test::FileFixture;

namespace {

// Tells whether a path still names the same file and not a new copy with equal contents. lstat
// looks at a link itself instead of its target, and 0 stands for a path that cannot be examined.
ino_t inodeOf(const QString &path)
{
    struct stat st{};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Gives an empty string when there is no error, so it can be used in a failure message without
// reading an empty optional.
QString description(const std::optional<FileOperationError> &error)
{
    return error ? error->errorDescription() : QString();
}

} // namespace

// Rename ------------------------------------------------------------------------------------

class Rename : public FileFixture
{};

// Spaces around the name and before the extension are kept, and the returned path spells them the
// same way. Folders are renamed by the same call.
TEST_F(Rename, RenamesInPlaceKeepingTheNameAsTyped)
{
    const QString file = write("docs/old.txt", "one");
    const auto renamed = FileOperations::rename(file, " new name .txt ");
    ASSERT_TRUE(renamed) << renamed.error().errorDescription().toStdString();
    EXPECT_EQ(*renamed, path("docs/ new name .txt "));
    EXPECT_EQ(read(*renamed), "one");
    EXPECT_FALSE(QFileInfo::exists(file));

    const QString dir = folder("docs/Photos");
    const auto folderRenamed = FileOperations::rename(dir, "Pictures");
    ASSERT_TRUE(folderRenamed);
    EXPECT_TRUE(QFileInfo(path("docs/Pictures")).isDir());
}

// The target exists here, because it is the file itself. A plain check for a taken name would
// refuse it, so renaming to the own name has to succeed and leave the inode as it was.
TEST_F(Rename, OwnNameIsANoOp)
{
    const QString file = write("a.txt");
    const ino_t inode = inodeOf(file);
    const auto same = FileOperations::rename(file, "a.txt");
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, file);
    EXPECT_EQ(inodeOf(file), inode);
}

TEST_F(Rename, CaseOnlyChangeOfTheSameFileSucceeds)
{
    const QString file = write("report.txt", "mine");
    const auto renamed = FileOperations::rename(file, "Report.txt");
    ASSERT_TRUE(renamed);
    // The listing shows the spelling stored on disk and proves that the old one is gone.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files), QStringList({"Report.txt"}));

    // A case-insensitive volume reports the new spelling as taken by the file itself; a second
    // link to the same inode shows the same thing here.
    const QString linked = path("Report.TXT");
    // After this both spellings exist and share one inode, so "taken" has to be judged by file
    // identity and not by the name alone. The test asks that the rename succeeds and that the new
    // name reads "mine"; it leaves open whether the old name remains.
    ASSERT_EQ(::link(QFile::encodeName(*renamed).constData(), QFile::encodeName(linked).constData()), 0);
    const auto again = FileOperations::rename(*renamed, "Report.TXT");
    ASSERT_TRUE(again) << again.error().errorDescription().toStdString();
    EXPECT_EQ(read(linked), "mine");
}

TEST_F(Rename, NeverReplacesAnotherFile)
{
    // On a case-sensitive file system "A.txt" is a different file: it must survive a rename of
    // "a.txt" to its name, as must a file with an unrelated name and a dangling link.
    write("a.txt", "lower");
    write("A.txt", "upper");
    write("other.txt", "other");
    // QFileInfo::exists() follows links and answers false for this one, so a check built on it
    // alone would treat the name as free and let the link be replaced.
    ASSERT_EQ(::symlink("/nonexistent/target", QFile::encodeName(path("link.txt")).constData()), 0);

    for (const char *taken : {"A.txt", "other.txt", "link.txt"}) {
        const auto result = FileOperations::rename(path("a.txt"), QString::fromUtf8(taken));
        ASSERT_FALSE(result) << taken;
        // The error carries the name that was taken, although the message shown to the user does
        // not repeat it.
        EXPECT_EQ(result.error(), FileOperationError::fileExists(QString::fromUtf8(taken)));
        EXPECT_EQ(result.error().errorDescription(), "That name is taken. Try another one.");
    }
    EXPECT_EQ(read(path("a.txt")), "lower");
    EXPECT_EQ(read(path("A.txt")), "upper");
    EXPECT_EQ(read(path("other.txt")), "other");
}

// Each refused name must leave the folder as it was, so the same file serves all the cases and the
// listing is checked once after them.
TEST_F(Rename, RejectsBadNamesAndMissingFiles)
{
    const QString file = write("keep.txt");
    struct Case
    {
        QString name;
        const char *message;
    };
    // Blank names and ".." are recognised after trimming, even though an accepted name keeps its
    // spaces. Both "/" and ":" are refused, which also stops a name from leading out of the
    // folder. The last name has 256 characters, one more than the 255 bytes a name may have on
    // common Linux file systems.
    const Case cases[] = {
        {"", "Type a name for the file."},
        {"  \n", "Type a name for the file."},
        {" .. ", "Type a name for the file."},
        {"a/b", "File names can't contain “:” or “/”."},
        {"../../escaped.txt", "File names can't contain “:” or “/”."},
        {"time 10:30", "File names can't contain “:” or “/”."},
        {QString(256, u'x'), "That name is too long."},
    };
    for (const Case &c : cases) {
        const auto result = FileOperations::rename(file, c.name);
        ASSERT_FALSE(result) << c.name.toStdString();
        EXPECT_EQ(result.error().errorDescription(), QString::fromUtf8(c.message)) << c.name.toStdString();
    }
    EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"keep.txt"}));

    // Shell syntax is only a name.
    const auto literal = FileOperations::rename(file, "$(touch pwned) -rf *");
    ASSERT_TRUE(literal);
    EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({"$(touch pwned) -rf *"}));

    // A source that is gone has its own message with the old name in it, so it is not mistaken for
    // a bad new name.
    const auto gone = FileOperations::rename(path("deleted.txt"), "new.txt");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().errorDescription(), "“deleted.txt” isn't where it used to be.");
}

// Copy and move ------------------------------------------------------------------------------

class CopyMove : public FileFixture
{};

// Numbering goes on until a name is free: "x.png" and "x 2.png" are taken, so the copy becomes "x
// 3.png". An item that already lies in the target folder is reported under its own path and is not
// copied beside itself.
TEST_F(CopyMove, CopiesUnderAFreeNameAndLeavesItemsAlreadyThere)
{
    const QString item = write("src/x.png", "new");
    write("dest/x.png", "old");
    write("dest/x 2.png", "older");
    const QString there = write("dest/here.txt", "here");

    const auto result = FileOperations::copyOrMoveNow({item, there}, path("dest"), false);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.placed, QStringList({path("dest/x 3.png"), there}));
    EXPECT_EQ(read(path("dest/x 3.png")), "new");
    // The source stays, since the last argument asked for a copy and not a move.
    EXPECT_EQ(read(item), "new");
    EXPECT_EQ(read(path("dest/x.png")), "old");
    EXPECT_EQ(tree(path("dest")), QStringList({"here.txt", "x 2.png", "x 3.png", "x.png"}));
}

TEST_F(CopyMove, FolderCopyKeepsLinksModesAndTimes)
{
    write("src/Album/a.jpg", "a");
    write("src/Album/.hidden", "h");
    write("src/Album/deep/b.jpg", "b");
    // The link is relative, so a copied link points at "a.jpg" inside the copied album. Had it
    // been made absolute, or followed, the check on its target would fail.
    ASSERT_EQ(::symlink("a.jpg", QFile::encodeName(path("src/Album/alias")).constData()), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path("src/Album/a.jpg")).constData(), 0640), 0);
    // A folder with mode 0555 accepts no new entries from an ordinary user, so the copy can take
    // on this mode only after its contents are in place. Both folders are set back to 0755 at the
    // end so that the temporary folder can be deleted.
    ASSERT_EQ(::chmod(QFile::encodeName(path("src/Album/deep")).constData(), 0555), 0);
    {
        QFile stamped(path("src/Album/a.jpg"));
        ASSERT_TRUE(stamped.open(QIODevice::ReadWrite));
        // A date well in the past, so a copy stamped with the current time cannot pass by chance.
        stamped.setFileTime(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC),
                            QFileDevice::FileModificationTime);
    }

    const auto result = FileOperations::copyOrMoveNow({path("src/Album")}, folder("dest"), false);
    ASSERT_FALSE(result.error) << description(result.error).toStdString();
    EXPECT_EQ(tree(path("dest/Album")), tree(path("src/Album")));
    EXPECT_EQ(QFileInfo(path("dest/Album/alias")).symLinkTarget(), path("dest/Album/a.jpg"));
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(path("dest/Album/a.jpg")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ASSERT_EQ(::stat(QFile::encodeName(path("dest/Album/deep")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0555u);
    EXPECT_EQ(QFileInfo(path("dest/Album/a.jpg")).lastModified().toUTC(),
              QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC));
    ::chmod(QFile::encodeName(path("src/Album/deep")).constData(), 0755);
    ::chmod(QFile::encodeName(path("dest/Album/deep")).constData(), 0755);
}

// The items are handled in the order given and the first failure ends the work. "a.txt" has
// already moved, stays moved and is reported, "gone.txt" gives the error, and "b.txt" is not
// touched. The caller needs both parts of the result to know where things are now.
TEST_F(CopyMove, ReportsWhatMovedBeforeAFailure)
{
    const QString a = write("src/a.txt", "a");
    const QString b = write("src/b.txt", "b");
    folder("dest");
    const auto result = FileOperations::copyOrMoveNow({a, path("src/gone.txt"), b}, path("dest"), true);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(*result.error, FileOperationError::missingFile("gone.txt"));
    EXPECT_EQ(result.placed, QStringList({path("dest/a.txt")}));
    EXPECT_EQ(read(path("dest/a.txt")), "a");
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_EQ(read(b), "b");
}

// QFileInfo::fileName() is empty for a path that ends in a slash, so the name "Project" has to be
// taken from the path without it. The existing "Project" is not merged with: the moved folder
// becomes "Project 2".
TEST_F(CopyMove, MovesAFolderTreeUnderAFreeName)
{
    write("src/Project/notes.txt", "n");
    write("dest/Project/other.txt", "o");
    // Spelled with a trailing slash, as a folder often is.
    const auto result = FileOperations::copyOrMoveNow({path("src/Project/")}, path("dest"), true);
    ASSERT_FALSE(result.error) << description(result.error).toStdString();
    EXPECT_EQ(result.placed, QStringList({path("dest/Project 2")}));
    EXPECT_EQ(read(path("dest/Project 2/notes.txt")), "n");
    EXPECT_FALSE(QFileInfo::exists(path("src/Project")));
}

// Copying a folder into its own subfolder would keep finding the copy it is making, and a move
// would cut the tree off from its parent. Both are refused before anything changes, which the
// unchanged listing shows.
TEST_F(CopyMove, AFolderNeverGoesInsideItself)
{
    write("Outer/file.txt");
    const QString inner = folder("Outer/Inner");
    for (bool move : {false, true}) {
        const auto result = FileOperations::copyOrMoveNow({path("Outer")}, inner, move);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->kind, FileOperationError::Kind::moveFailed);
        EXPECT_TRUE(result.placed.isEmpty());
        EXPECT_EQ(tree(path("Outer")), QStringList({"Inner/", "file.txt"}));
    }
}

// The system's rename cannot cross from one file system to another, so such a move has to copy the
// tree and then delete the source. The checks cover both steps.
TEST_F(CopyMove, MovesAcrossFileSystems)
{
    QTemporaryDir other(QStringLiteral("/dev/shm/pondry-test-XXXXXX"));
    struct stat a{}, b{};
    // Two folders are on different file systems when their device numbers differ. If they are
    // equal, the move would be a simple rename and prove nothing here, so the test is skipped.
    if (!other.isValid() || ::stat(QFile::encodeName(root.path()).constData(), &a) != 0
        || ::stat(QFile::encodeName(other.path()).constData(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    write("src/Tree/a.txt", "a");
    write("src/Tree/sub/b.txt", "b");
    const auto result = FileOperations::copyOrMoveNow({path("src/Tree")}, other.path(), true);
    ASSERT_FALSE(result.error) << description(result.error).toStdString();
    EXPECT_EQ(result.placed, QStringList({other.path() + "/Tree"}));
    EXPECT_EQ(tree(other.path() + "/Tree"), QStringList({"a.txt", "sub/", "sub/b.txt"}));
    EXPECT_FALSE(QFileInfo::exists(path("src/Tree")));
}

TEST_F(CopyMove, ResultArrivesOnTheCallersThread)
{
    const QString item = write("src/big.bin", QByteArray(1 << 20, 'x'));
    folder("dest");
    QObject context;
    QEventLoop loop;
    QThread *deliveredOn = nullptr;
    FileOperations::Placement delivered;
    // With a context object, the continuation runs on the thread that object lives in, here the
    // test's own. That thread has to run an event loop to receive it, so the loop starts after the
    // continuation is attached and ends from inside it.
    FileOperations::copyOrMove({item}, path("dest"), false)
        .then(&context, [&](const FileOperations::Placement &placement) {
            deliveredOn = QThread::currentThread();
            delivered = placement;
            loop.quit();
        });
    loop.exec();
    // Needs a QCoreApplication that was created before the tests run, since its thread is the one
    // compared with.
    EXPECT_EQ(deliveredOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(delivered.placed, QStringList({path("dest/big.bin")}));
    EXPECT_EQ(read(path("dest/big.bin")).size(), 1 << 20);
}

// The number goes before the last extension only, so "archive.tar.gz" becomes "archive.tar 2.gz".
// A name that merely starts with a dot has no extension, so ".bashrc" gets the number at its end.
TEST(UniqueDestination, AppendsANumberBeforeTheExtension)
{
    QTemporaryDir dir;
    struct Case
    {
        const char *existing;
        const char *expected;
    };
    const Case cases[] = {
        {"Report.pdf", "Report 2.pdf"},
        {"Photos", "Photos 2"},
        {"archive.tar.gz", "archive.tar 2.gz"},
        {".bashrc", ".bashrc 2"},
    };
    for (const Case &c : cases) {
        const QString wanted = dir.filePath(QString::fromUtf8(c.existing));
        // A free name comes back unchanged. The next line creates that file, and asking again must
        // then give the numbered name.
        EXPECT_EQ(FileOperations::uniqueDestination(wanted), wanted);
        QFile(wanted).open(QIODevice::WriteOnly);
        EXPECT_EQ(FileOperations::uniqueDestination(wanted), dir.filePath(QString::fromUtf8(c.expected)));
    }
    // Now "Report.pdf" and "Report 2.pdf" are both taken, so the count goes on to 3.
    QFile(dir.filePath("Report 2.pdf")).open(QIODevice::WriteOnly);
    EXPECT_EQ(FileOperations::uniqueDestination(dir.filePath("Report.pdf")), dir.filePath("Report 3.pdf"));
}

// Compress -----------------------------------------------------------------------------------

class Compress : public FileFixture
{
protected:
    // A stand-in archive tool that behaves as told.
    QString fakeZip(const QByteArray &body)
    {
        const QString tool = write("tools/zip", "#!/bin/sh\n" + body);
        // A newly written file has no execute permission, and without it the tool could not be
        // started at all.
        QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return tool;
    }
    // Lists what is left in the application's temporary folder, hidden entries included. A folder
    // that does not exist counts as empty.
    QStringList leftovers() const
    {
        return QDir(folders.folder(AppFolders::Kind::temporary)).entryList(QDir::AllEntries | QDir::Hidden
                                                                          | QDir::NoDotAndDotDot);
    }

    // Separate from the fixture's own folder, so working files do not appear among the test's
    // files. It must be declared before `folders`, which is built from its path.
    QTemporaryDir data;
    AppFolders folders{data.path()};
};

// The archive takes the file's name with ".zip" in place of the extension. As "Report.zip" is
// taken, it becomes "Report 2.zip" and the other file keeps its contents. The entry inside is just
// the file name, without "docs/".
TEST_F(Compress, OneFileKeepsItsNameAndAvoidsTakenArchiveNames)
{
    const QString report = write("docs/Report.pdf", "pdf");
    write("out/Report.zip", "someone else's");
    const auto archive = FileOperations::compressNow({report}, path("out"), folders);
    ASSERT_TRUE(archive) << archive.error().errorDescription().toStdString();
    EXPECT_EQ(*archive, path("out/Report 2.zip"));
    EXPECT_EQ(zipEntries(*archive), QStringList({"Report.pdf"}));
    EXPECT_EQ(read(path("out/Report.zip")), "someone else's");
    EXPECT_EQ(tree(path("out")), QStringList({"Report 2.zip", "Report.zip"}));
}

TEST_F(Compress, AFolderKeepsItselfAtTheTop)
{
    write("Photos/a.jpg");
    write("Photos/.hidden");
    write("Photos/sub/b.jpg");
    ASSERT_EQ(::symlink("/etc/passwd", QFile::encodeName(path("Photos/outside")).constData()), 0);
    // The target folder "out/nested" does not exist yet, so compressing has to create it along
    // with its parent.
    const auto archive = FileOperations::compressNow({path("Photos")}, path("out/nested"), folders);
    ASSERT_TRUE(archive) << archive.error().errorDescription().toStdString();
    EXPECT_EQ(*archive, path("out/nested/Photos.zip"));
    EXPECT_EQ(zipEntries(*archive), QStringList({"Photos/", "Photos/.hidden", "Photos/a.jpg",
                                                 "Photos/outside", "Photos/sub/", "Photos/sub/b.jpg"}));

    // The link went in as a link, not as the file it points to.
    QProcess unzip;
    unzip.start("unzip", {"-p", *archive, "Photos/outside"});
    unzip.waitForFinished(-1);
    // For a link, the archive stores the target's path as the entry's content, so that path is
    // what unzip prints.
    EXPECT_EQ(unzip.readAllStandardOutput(), "/etc/passwd");
}

// Several items go into "Archive.zip", side by side at the top. Two of them are called
// "notes.txt", so one is packed as "notes 2.txt" instead of replacing the other. The name "-n
// [x]*.txt" looks like an option and a pattern at once and must still be taken as a plain name.
TEST_F(Compress, SeveralItemsWithTheSameNameAllArrive)
{
    const QString first = write("one/notes.txt", "first");
    const QString second = write("two/notes.txt", "second");
    const QString odd = write("three/-n [x]*.txt", "odd");
    const QString accented = write("three/Résumé ünï.txt", "u");
    const auto archive = FileOperations::compressNow({first, second, odd, accented}, path("out"), folders);
    ASSERT_TRUE(archive) << archive.error().errorDescription().toStdString();
    EXPECT_EQ(*archive, path("out/Archive.zip"));
    EXPECT_EQ(zipEntries(*archive),
              QStringList({"-n [x]*.txt", "Résumé ünï.txt", "notes 2.txt", "notes.txt"}));
    QProcess unzip;
    // The number goes to the item that comes later in the list, so the first keeps its name.
    unzip.start("unzip", {"-p", *archive, "notes 2.txt"});
    unzip.waitForFinished(-1);
    EXPECT_EQ(unzip.readAllStandardOutput(), "second");
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
}

// "-" is standard input to zip, even after "--": such a name must still pack the file.
TEST_F(Compress, AFileNamedDashIsPackedNotReadFromInput)
{
    const QString dash = write("in/-", "dash content");
    const QString other = write("in/other.txt", "other");
    // Tries the name both alone and among others, since one item and several are named differently
    // in the archive and both have to work.
    for (const QStringList &items : {QStringList{dash}, QStringList{dash, other}}) {
        // Adds the number of items to each failure message, which tells the two passes apart.
        SCOPED_TRACE(items.size());
        const auto archive = FileOperations::compressNow(items, path("out"), folders);
        ASSERT_TRUE(archive) << archive.error().errorDescription().toStdString();
        EXPECT_TRUE(zipEntries(*archive).contains("-")) << zipEntries(*archive).join(", ").toStdString();
        QProcess unzip;
        unzip.start("unzip", {"-p", *archive, "-"});
        unzip.waitForFinished(-1);
        EXPECT_EQ(unzip.readAllStandardOutput(), "dash content");
    }
}

// A shelf item that is a link stands for what it points to; links inside folders stay links.
TEST_F(Compress, ALinkedItemIsPackedAsWhatItPointsTo)
{
    write("real/notes.txt", "the notes");
    write("real/Photos/a.jpg", "jpeg");
    ASSERT_EQ(::symlink("/etc/passwd", QFile::encodeName(path("real/Photos/outside")).constData()), 0);
    folder("links");
    ASSERT_EQ(::symlink(QFile::encodeName(path("real/notes.txt")).constData(),
                        QFile::encodeName(path("links/My notes.txt")).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(path("real/Photos")).constData(),
                        QFile::encodeName(path("links/Pics")).constData()), 0);
    // Returns the content of one entry; for an entry stored as a link this is the target's path.
    const auto unzipped = [](const QString &archive, const QString &entry) {
        QProcess unzip;
        unzip.start("unzip", {"-p", archive, entry});
        unzip.waitForFinished(-1);
        return unzip.readAllStandardOutput();
    };

    // Archive and entry are named after the link, not after "notes.txt", while the content comes
    // from the file it points to.
    const auto file = FileOperations::compressNow({path("links/My notes.txt")}, path("out"), folders);
    ASSERT_TRUE(file) << file.error().errorDescription().toStdString();
    EXPECT_EQ(*file, path("out/My notes.zip"));
    EXPECT_EQ(zipEntries(*file), QStringList({"My notes.txt"}));
    EXPECT_EQ(unzipped(*file, "My notes.txt"), "the notes");

    // The folder's own link is followed and gives the top entry "Pics/", but the link inside it is
    // not. The rule depends on whether the link was passed as an item or was found while packing a
    // folder.
    const auto tree = FileOperations::compressNow({path("links/Pics")}, path("out"), folders);
    ASSERT_TRUE(tree) << tree.error().errorDescription().toStdString();
    EXPECT_EQ(*tree, path("out/Pics.zip"));
    EXPECT_EQ(zipEntries(*tree), QStringList({"Pics/", "Pics/a.jpg", "Pics/outside"}));
    EXPECT_EQ(unzipped(*tree, "Pics/a.jpg"), "jpeg");
    EXPECT_EQ(unzipped(*tree, "Pics/outside"), "/etc/passwd"); // still a link

    // The same rules hold when a linked file and a linked folder are packed together, and no
    // working files may remain afterwards.
    const auto both = FileOperations::compressNow({path("links/My notes.txt"), path("links/Pics")}, path("out"), folders);
    ASSERT_TRUE(both) << both.error().errorDescription().toStdString();
    EXPECT_EQ(zipEntries(*both), QStringList({"My notes.txt", "Pics/", "Pics/a.jpg", "Pics/outside"}));
    EXPECT_EQ(unzipped(*both, "My notes.txt"), "the notes");
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
    EXPECT_EQ(read(path("real/notes.txt")), "the notes"); // the originals are untouched

    // A link to nothing has nothing to send.
    ASSERT_EQ(::symlink("/no/such/file", QFile::encodeName(path("links/dangling")).constData()), 0);
    const auto dangling = FileOperations::compressNow({path("links/dangling")}, path("out"), folders);
    ASSERT_FALSE(dangling);
    EXPECT_EQ(dangling.error(), FileOperationError::missingFile("dangling"));
}

// An empty list is refused with a message of its own. Every item is checked before any output is
// made, so one missing item out of two means that not even the "out" folder appears.
TEST_F(Compress, RefusesNothingAndMissingItems)
{
    const auto empty = FileOperations::compressNow({}, path("out"), folders);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().errorDescription(), "Could not compress: nothing to compress");

    const QString there = write("a.txt");
    const auto missing = FileOperations::compressNow({there, path("b.txt")}, path("out"), folders);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), FileOperationError::missingFile("b.txt"));
    EXPECT_FALSE(QFileInfo::exists(path("out")));
}

TEST_F(Compress, AFailingToolIsReportedInItsOwnWordsAndLeavesNothing)
{
    const QString a = write("a/x.txt");
    const QString b = write("b/x.txt");
    struct Case
    {
        QByteArray script;
        QString message;
    };
    // The message is what the tool wrote to standard error, newline included, or "exit N" when it
    // wrote nothing. The last script claims success without writing a file, so the status alone
    // must not decide.
    const Case cases[] = {
        {"exit 1\n", "Could not compress: exit 1"},
        {"printf 'zip I/O error: disk full\\n' >&2; exit 15\n", "Could not compress: zip I/O error: disk full\n"},
        // Exit 0 yet no archive is no success either.
        {"exit 0\n", "Could not compress: the archive was not written"},
    };
    for (const Case &c : cases) {
        // The last argument replaces the real archive tool. Both items are called "x.txt", so this
        // also covers cleaning up when one of them needs another name.
        const auto result = FileOperations::compressNow({a, b}, path("out"), folders, fakeZip(c.script));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().errorDescription(), c.message);
        EXPECT_TRUE(leftovers().isEmpty());
        // tree() is empty for a missing folder too, so this holds whether or not "out" was created
        // before the tool failed.
        EXPECT_TRUE(tree(path("out")).isEmpty()) << tree(path("out")).join(", ").toStdString();
    }

    // A tool that does not exist never gets to speak, so only the kind of error is checked and not
    // its words.
    const auto absent = FileOperations::compressNow({a}, path("out"), folders, path("tools/no-such-zip"));
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().kind, FileOperationError::Kind::compressFailed);
}

TEST_F(Compress, RunReportsStatusOrStandardError)
{
    EXPECT_EQ(FileOperations::runNow("/bin/sh", {"-c", "exit 0"}), std::nullopt);
    EXPECT_EQ(description(FileOperations::runNow("/bin/sh", {"-c", "exit 1"})), "Could not compress: exit 1");
    // The text is kept exactly as written, which is why there are two spaces after the colon: one
    // from the message and one from the tool.
    EXPECT_EQ(description(FileOperations::runNow("/bin/sh", {"-c", "echo ' no trim ' >&2; exit 4"})),
              "Could not compress:  no trim \n");
    // A program that cannot be started gives the same kind of error as one that fails.
    EXPECT_EQ(FileOperations::runNow(path("missing-tool"), {})->kind, FileOperationError::Kind::compressFailed);
    // Killed by a signal is a failure too, never success.
    EXPECT_EQ(description(FileOperations::runNow("/bin/sh", {"-c", "kill -9 $$"})), "Could not compress: exit 9");
    // The future holds the same optional error as runNow(). The "Could not compress: " part
    // belongs to errorDescription(), so it is not in the error's own text.
    EXPECT_EQ(FileOperations::run("/bin/sh", {"-c", "exit 3"}).result(),
              FileOperationError::compressFailed("exit 3"));
}

TEST_F(CopyMove, RemoveTakesReadOnlyTreesAndNeverFollowsLinks)
{
    const QString outside = write("outside/keep.txt", "keep");
    write("victim/sub/file.txt");
    ASSERT_EQ(::symlink(QFile::encodeName(path("outside")).constData(),
                        QFile::encodeName(path("victim/link")).constData()), 0);
    // With mode 0500 the owner can list the folder but not take entries out of it, so the removal
    // has to restore write permission before it deletes "file.txt".
    ASSERT_EQ(::chmod(QFile::encodeName(path("victim/sub")).constData(), 0500), 0);
    EXPECT_EQ(FileOperations::remove(path("victim")), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(path("victim")));
    // The link to "outside" goes away as a link. Following it would have deleted a folder that is
    // not part of the tree.
    EXPECT_EQ(read(outside), "keep");
    // Removing something that is already gone counts as success, so a clean-up may be repeated.
    EXPECT_EQ(FileOperations::remove(path("victim")), std::nullopt);
}
