// pondry-share against the running pondry, which it reaches by running `pondry URL`: the
// program beside it, else the one on PATH.

#include "support/DesktopSession.h"
#include "support/PrivateMounts.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <QUrl>

#include <csignal>
#include <utility>

#include <gtest/gtest.h>

using namespace pondry::test;

namespace {

// The shelf holding `path`, empty when none does.
QStringList shelfWith(const DesktopSession &session, const QString &path)
{
    for (const QStringList &shelf : session.shelfPaths()) {
        if (shelf.contains(path))
            return shelf;
    }
    return {};
}

TEST(ShareEndToEnd, FilesNamedOnTheCommandLineLandOnAShelfInOrder)
{
    DesktopSession session;
    const QString folder = session.path("files");
    const QStringList names{"a.txt", "b c.pdf", "R&D #1 + 100%.txt", "Ünïcødé 文件.md"};
    QStringList paths;
    for (const QString &name : names)
        paths.append(session.write("files/" + name, "x"));

    QString why;
    ASSERT_TRUE(session.startPondry(&why)) << why.toStdString();
    const DesktopSession::Outcome share = session.run(QStringLiteral(PONDRY_SHARE_EXECUTABLE), names, folder);
    ASSERT_EQ(share.exitCode, 0) << share.err.toStdString();

    EXPECT_TRUE(QTest::qWaitFor([&] { return shelfWith(session, paths.last()) == paths; }, 20000))
        << session.read("data/shelves.json").toStdString();
    EXPECT_TRUE(session.quitPondry());
    EXPECT_EQ(shelfWith(session, paths.first()), paths);
}

TEST(ShareEndToEnd, TextOnStandardInputLandsAsATextFileInTheDataFolder)
{
    DesktopSession session;
    QString why;
    ASSERT_TRUE(session.startPondry(&why)) << why.toStdString();
    const DesktopSession::Outcome share =
        session.run(QStringLiteral(PONDRY_SHARE_EXECUTABLE), {"--text", "-"}, session.root(), "hello\n");
    ASSERT_EQ(share.exitCode, 0) << share.err.toStdString();

    QString text;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QStringList &shelf : session.shelfPaths()) {
                for (const QString &path : shelf) {
                    if (path.endsWith("/Text.txt"))
                        text = path;
                }
            }
            return !text.isEmpty();
        },
        20000))
        << session.read("data/shelves.json").toStdString();
    EXPECT_TRUE(session.quitPondry());

    // In a share folder of its own under the data folder's "Temporary".
    EXPECT_EQ(QFileInfo(QFileInfo(text).path()).path(), QDir(session.dataPath()).filePath("Temporary"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "hello\n");
}

// Every file below `folder`, with its size.
QMap<QString, qint64> filesBelow(const QString &folder)
{
    QMap<QString, qint64> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        files.insert(it.filePath(), it.fileInfo().size());
    }
    return files;
}

// On a full disk the helper used to rename an empty file into place, hand it to Pondry and exit
// 0: the user's text, picture or link was gone and a 0-byte file sat on the shelf.
TEST(ShareEndToEnd, AFullDiskFailsTheShareWithAReasonAndPutsNothingOnAShelf)
{
    PONDRY_IN_PRIVATE_MOUNTS();
    DesktopSession session;
    // Only the share folders are on the small disk: Pondry's own stores keep their room.
    const QString temporary = QDir(session.dataPath()).filePath("Temporary");
    pondry::test::SmallFileSystem disk(temporary, 256 * 1024);
    ASSERT_TRUE(disk.mounted());
    const QString picture = session.write("files/picture.png", QByteArray("\x89PNG\r\n\x1a\n") + QByteArray(2048, 'p'));
    QString why;
    ASSERT_TRUE(session.startPondry(&why)) << why.toStdString();
    ASSERT_TRUE(disk.fill());

    struct Share
    {
        const char *what;
        QStringList arguments;
        QByteArray input;
    };
    const Share shares[] = {
        {"text from standard input", {"--text", "-"}, "the only copy of a note\n"},
        {"an image", {"--image", picture}, {}},
        {"a link", {"https://example.org/page"}, {}},
    };
    for (const Share &share : shares) {
        const DesktopSession::Outcome outcome =
            session.run(QStringLiteral(PONDRY_SHARE_EXECUTABLE), share.arguments, session.root(), share.input);
        EXPECT_EQ(outcome.exitCode, 1) << share.what;
        EXPECT_TRUE(outcome.err.contains("No space left on device")) << share.what << ": " << outcome.err.toStdString();
        EXPECT_EQ(filesBelow(temporary), (QMap<QString, qint64>{{disk.filePath(".filler"), QFileInfo(disk.filePath(".filler")).size()}}))
            << share.what << ": nothing written, not even an empty file";
    }

    // A disk that fills part-way through the image is named too, not an unknown error.
    disk.makeRoom();
    ASSERT_TRUE(disk.fill(4096));
    const QString large = session.write("files/large.png", QByteArray("\x89PNG\r\n\x1a\n") + QByteArray(1024 * 1024, 'p'));
    const DesktopSession::Outcome partWay =
        session.run(QStringLiteral(PONDRY_SHARE_EXECUTABLE), {"--image", large}, session.root(), {});
    EXPECT_EQ(partWay.exitCode, 1);
    EXPECT_TRUE(partWay.err.contains("No space left on device")) << partWay.err.toStdString();
    EXPECT_EQ(filesBelow(temporary), (QMap<QString, qint64>{{disk.filePath(".filler"), QFileInfo(disk.filePath(".filler")).size()}}))
        << "nothing written part-way stays";

    // Once there is room a share lands: the failed ones before it would have landed first.
    disk.makeRoom();
    const DesktopSession::Outcome later =
        session.run(QStringLiteral(PONDRY_SHARE_EXECUTABLE), {"--text", "-"}, session.root(), "later\n");
    ASSERT_EQ(later.exitCode, 0) << later.err.toStdString();
    const auto temporaryItems = [&] {
        QStringList paths;
        for (const QStringList &shelf : session.shelfPaths()) {
            for (const QString &path : shelf) {
                if (path.startsWith(temporary + '/'))
                    paths.append(path);
            }
        }
        return paths;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return !temporaryItems().isEmpty(); }, 20000))
        << session.read("data/shelves.json").toStdString();
    EXPECT_TRUE(session.quitPondry());
    const QStringList items = temporaryItems();
    ASSERT_EQ(items.size(), 1) << items.join(", ").toStdString();
    EXPECT_TRUE(items.first().endsWith("/Text.txt"));
    QFile text(items.first());
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_EQ(text.readAll(), "later\n");
    EXPECT_EQ(QDir(temporary).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1)
        << "the failed shares left no folder behind";
}

// A stand-in program: a shell script written executable.
QString script(const DesktopSession &session, const QString &relative, const QByteArray &body)
{
    const QString path = session.write(relative, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    return path;
}

// The URL holds the user's paths: a desktop's opener with no handler for it would offer it to a
// web browser. The helper used to hand over only through xdg-open.
TEST(ShareEndToEnd, TheHelperReachesPondryWithoutTheDesktopsOpenerAndStartsIt)
{
    DesktopSession session;
    const QString opened = session.path("xdg-open-called");
    script(session, "bin/xdg-open", "echo \"$@\" >> '" + opened.toUtf8() + "'\n");
    const QString file = session.write("files/note.txt", "x");

    // Pondry is not running: the helper's `pondry URL` starts it.
    const DesktopSession::Outcome share = session.run(QStringLiteral(PONDRY_SHARE_EXECUTABLE), {file}, session.root());
    EXPECT_EQ(share.exitCode, 0) << share.err.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shelfWith(session, file) == QStringList{file}; }, 30000))
        << session.read("data/shelves.json").toStdString();
    EXPECT_FALSE(QFileInfo::exists(opened)) << session.read("xdg-open-called").toStdString();

    // And again with Pondry running.
    const QString second = session.write("files/second.txt", "y");
    const DesktopSession::Outcome again = session.run(QStringLiteral(PONDRY_SHARE_EXECUTABLE), {second}, session.root());
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    // Onto a new shelf or the open one, as the settings say.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shelfWith(session, second).isEmpty(); }, 20000));
    EXPECT_TRUE(session.quitPondry());
    EXPECT_FALSE(QFileInfo::exists(opened));
    // Sharing existing files writes nothing of its own.
    EXPECT_TRUE(QDir(session.dataPath() + "/Temporary").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// The helper copied where no pondry is beside it: the one on PATH, or a clear failure.
TEST(ShareEndToEnd, TheHelperSaysSoWhenNoPondryTakesTheItems)
{
    DesktopSession session;
    const QString opened = session.path("xdg-open-called");
    script(session, "bin/xdg-open", "echo \"$@\" >> '" + opened.toUtf8() + "'\n");
    const QString helper = session.path("alone/pondry-share");
    QDir().mkpath(session.path("alone"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(PONDRY_SHARE_EXECUTABLE), helper));
    const QString file = session.write("files/note.txt", "x");

    QProcessEnvironment environment = session.environment();
    // Only the session's own folder: an installed /usr/bin/pondry must not take the items here.
    environment.insert("PATH", session.path("bin")); // bin has no pondry now
    QFile::remove(session.path("bin/pondry"));
    const auto share = [&](const QString &program) {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, {file});
        process.waitForFinished(30000);
        return std::pair{process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
    };

    const auto [missingCode, missing] = share(helper);
    EXPECT_EQ(missingCode, 1);
    EXPECT_TRUE(missing.contains("cannot find the pondry program")) << missing.toStdString();

    // A pondry beside the helper that refuses: the helper fails with it.
    const QString arguments = session.path("arguments");
    script(session, "alone/pondry", "echo \"$@\" > '" + arguments.toUtf8() + "'\necho 'pondry: refused' >&2\nexit 3\n");
    const auto [refusedCode, refused] = share(helper);
    EXPECT_EQ(refusedCode, 1);
    EXPECT_TRUE(refused.contains("pondry: refused")) << refused.toStdString();
    EXPECT_TRUE(refused.contains("status 3")) << refused.toStdString();
    EXPECT_EQ(session.read("arguments").trimmed(), "pondry://shelf/add?file=" + QUrl::toPercentEncoding(file));

    // One on PATH that is still running after five seconds is Pondry starting: handed over, and
    // it outlives the helper.
    QFile::remove(session.path("alone/pondry"));
    const QString pid = session.path("pid");
    script(session, "bin/pondry", "echo $$ > '" + pid.toUtf8() + "'\nexec /bin/sleep 60\n");
    const auto [startedCode, started] = share(helper);
    EXPECT_EQ(startedCode, 0) << started.toStdString();
    const qint64 sleeper = session.read("pid").trimmed().toLongLong();
    ASSERT_GT(sleeper, 0);
    EXPECT_EQ(::kill(pid_t(sleeper), 0), 0) << "the starting pondry was ended with the helper";
    ::kill(pid_t(sleeper), SIGTERM);
    EXPECT_FALSE(QFileInfo::exists(opened));
}

} // namespace
