// The folder monitor over real folders with inotify, its clock in the test's hand and its ticks
// run by the test.

#include "Watchers/FolderMonitor.h"

#include "Common/AppModel.h"
#include "Common/DiagnosticLog.h"
#include "Common/ShellServices.h"
#include "Pondry/Watchers/WatcherDoubles.h"
#include "support/TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pondry;
using namespace pondry::test;

namespace {

// Keeps the order of the items, so a test that compares the result unsorted also checks the order
// of delivery.
QStringList fileNames(const QList<ShelfItem> &items)
{
    QStringList names;
    for (const ShelfItem &item : items)
        names.append(QFileInfo(item.url.toLocalFile()).fileName());
    return names;
}

// A fixture around one monitor that reads its time from `now` and, unless a test asks for the
// timer, ticks when the test calls tick(). The helpers that wait on signals create their spy
// before they set anything off, because a spy records nothing emitted before it existed.
class FolderMonitorTest : public ::testing::Test
{
protected:
    // The monitor is made last: it is built from `services`, which needs its coordinator first,
    // and its clock reads `now`. The model's data sits in "data" beside the watched folders, so
    // its own writes are not arrivals in them.
    FolderMonitorTest()
        : model(dir.filePath(QStringLiteral("data")))
        , coordinator(model)
    {
        services.coordinator = &coordinator;
        now = QDateTime(QDate(2026, 12, 16), QTime(9, 0), Qt::UTC);
        makeMonitor();
    }

    // Replaces the monitor while the model and its data stay, which is how the tests play a
    // restart of the program. Spies on the old monitor and references into it are dead afterwards.
    void makeMonitor(bool runTimer = false)
    {
        // The old monitor must be gone before the new one is built. Assigning alone would
        // construct the new one first, and two would be alive over the same model.
        monitor.reset();
        FolderMonitor::Environment environment;
        // Captures `this` and reads `now` at each call, so a test moves the time by assigning to
        // `now`, with no need for a new monitor.
        environment.now = [this] { return now; };
        environment.runTimer = runTimer;
        monitor = std::make_unique<FolderMonitor>(model, services, environment);
    }

    // Makes missing parents too and succeeds where the folder already exists, so a nested name
    // such as "inbox/sub" works.
    QString folder(const QString &name)
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(path);
        return path;
    }

    // The file is closed when the function returns, so its content is complete before a caller
    // waits or ticks. A failed assertion ends this helper alone; the calling test goes on.
    static void write(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("content");
    }

    // Each call makes a new id, so a test that needs to find its folder again, as in issues(), has
    // to keep the record. With `delay` a new file is held for the settle time; without it the tick
    // that lists the file delivers it.
    WatchedFolder record(const QString &path, bool delay = false)
    {
        return WatchedFolder(QUuid::createUuid(), path, std::nullopt, true, {}, true, false, delay, false, false,
                             false);
    }

    // Watches the folders and waits for their first listing.
    void watch(const QList<WatchedFolder> &folders)
    {
        // setFolders() may leave nothing to list, as with an empty list. Waiting without asking
        // isBusy() would then run into the timeout.
        QSignalSpy done(monitor.get(), &FolderMonitor::tickFinished);
        monitor->setFolders(folders);
        if (monitor->isBusy())
            ASSERT_TRUE(done.wait(5000));
    }

    // Makes the file, waits for inotify to report it, and runs a tick.
    void arrive(const QString &path)
    {
        // The reported change may belong to any watched folder, and the spy does not look at
        // which.
        QSignalSpy changed(monitor.get(), &FolderMonitor::folderChanged);
        write(path);
        // QSignalSpy::wait() answers only for signals emitted during the wait, so one that has
        // already come is looked for first.
        ASSERT_TRUE(changed.count() > 0 || changed.wait(5000)) << "no change reported for " << path.toStdString();
        tick();
    }

    // Returns once the tick has finished, whether that happens inside the call or later from the
    // event loop. A tick that finds nothing new has to emit tickFinished as well, or this fails
    // after 5 s.
    void tick()
    {
        QSignalSpy done(monitor.get(), &FolderMonitor::tickFinished);
        monitor->tick();
        if (done.isEmpty())
            ASSERT_TRUE(done.wait(5000));
    }

    // Members are destroyed in reverse order: the monitor goes first, then the services,
    // coordinator and model it was built with, and the folder on disk last. Keep this order when
    // adding members.
    QTemporaryDir dir;
    AppModel model;
    RecordingCoordinator coordinator;
    ShellServices services;
    // In UTC, so the seconds a test adds cross no daylight saving change.
    QDateTime now;
    std::unique_ptr<FolderMonitor> monitor;
};

TEST_F(FolderMonitorTest, RestartWatchesOnlyEnabledFoldersThatExist)
{
    // With the timer allowed to run; otherwise timerRunning() being false would show nothing about
    // the folders.
    makeMonitor(true);
    watch({});
    EXPECT_FALSE(monitor->timerRunning());

    const QString present = folder(QStringLiteral("present"));
    write(dir.filePath(QStringLiteral("a-file")));
    WatchedFolder off = record(folder(QStringLiteral("off")));
    off.enabled = false;
    const WatchedFolder missing = record(dir.filePath(QStringLiteral("missing")));
    const WatchedFolder notAFolder = record(dir.filePath(QStringLiteral("a-file")));
    WatchedFolder missingButOff = record(dir.filePath(QStringLiteral("gone")));
    // Missing and switched off: it must not appear among the issues, which shows that disabled
    // folders are not reported.
    missingButOff.enabled = false;

    watch({off, missing, notAFolder, missingButOff});
    EXPECT_FALSE(monitor->timerRunning());
    // Compares the whole map, so an additional entry for either disabled folder would fail here
    // too. A plain file at the path gets the same message as no entry at all.
    EXPECT_EQ(monitor->issues(), (QHash<QUuid, QString>{{missing.id, QStringLiteral("Folder not found")},
                                                         {notAFolder.id, QStringLiteral("Folder not found")}}));

    // The plain file is no longer in the list and its issue has to go with it: only `missing` is
    // left, so issues are not carried over from the earlier list.
    watch({off, missing, record(present)});
    EXPECT_EQ(monitor->issues().size(), 1);
}

// An idle watched folder costs nothing: the tick runs after inotify reports a change, and while
// names wait to settle (every half second then, to see whether their files still grow).
TEST_F(FolderMonitorTest, TheTickRunsOnlyAfterAChangeAndWhileNamesSettle)
{
    makeMonitor(true);
    const QString inbox = folder(QStringLiteral("inbox"));
    QList<WatchedFolder> folders;
    for (int i = 0; i < 10; ++i)
        folders.append(record(folder(QStringLiteral("idle-%1").arg(i))));
    // Only this folder delays its files, which gives the timer a reason to go on after the
    // listing.
    folders.append(record(inbox, true));
    watch(folders);
    EXPECT_FALSE(monitor->timerRunning()) << "nothing to do once the folders are listed";

    QSignalSpy changed(monitor.get(), &FolderMonitor::folderChanged);
    write(inbox + QStringLiteral("/new.txt"));
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_TRUE(monitor->timerRunning());
    // The timer's own tick lists the folder, and the new name waits to settle.
    ASSERT_TRUE(QTest::qWaitFor([this] { return monitor->tickInterval() == FolderMonitor::settleCheckMs; }, 5000));
    EXPECT_TRUE(monitor->timerRunning());
    // The timer runs in real time, but settling is measured on the test's clock. That clock has
    // stood still since the arrival, so nothing could be released before this jump of 4 s, which
    // is past the 3 s settle time.
    now = now.addSecs(4);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !coordinator.incoming.isEmpty(); }, 5000));
    // With the file delivered no name is waiting any more, and the timer has to stop by itself.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !monitor->timerRunning(); }, 5000));
}

// Each file is written by a child process in steps, one between two ticks half a second apart,
// and held open meanwhile, as a download or a copy over the network does.
TEST_F(FolderMonitorTest, WaitingForFilesToStopArrivingWaitsUntilTheyAreWhole)
{
    struct Case
    {
        const char *name;
        int chunks;
        int chunkBytes;
        // A size rule has to be judged on the finished file. After the first chunk it holds 500
        // bytes and fails "bigger than 4200"; it passes from the ninth chunk on, at 4500. A
        // verdict at first sight would lose the file for good.
        std::optional<qint64> biggerThan;
    };
    for (const Case &c : {Case{"5,000 bytes over 5 s", 10, 500, std::nullopt},
                          Case{"10 KB over 10 s, bigger than 4200 bytes", 20, 500, 4200}}) {
        SCOPED_TRACE(c.name);
        // The coordinator outlives a round, so what the previous case delivered has to be cleared.
        coordinator.incoming.clear();
        // The first five characters, "5,000" and "10 KB", give each case a folder of its own, so
        // no file is left over from the other.
        const QString inbox = folder(QString::fromUtf8(c.name).left(5));
        WatchedFolder watched = record(inbox, true);
        if (c.biggerThan)
            watched.rules = {FolderRule(QUuid::createUuid(), FolderRule::Criterion::fileSize,
                                        FolderRule::Comparison::greaterThan, QString::number(*c.biggerThan))};
        watch({watched});
        const QString path = inbox + QStringLiteral("/download.bin");

        QProcess writer;
        // With `sh -c` the argument after the script is `$0`, here the file's path. Descriptor 3
        // is opened once and stays open over all chunks. Each line read is appended without its
        // newline, then "written" on standard output tells the test that the bytes are in the
        // file.
        writer.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                            QStringLiteral("exec 3>>\"$0\"; while read -r chunk; do printf %s \"$chunk\" >&3; "
                                                           "echo written; done"),
                                            path});
        ASSERT_TRUE(writer.waitForStarted());
        const QByteArray chunk(c.chunkBytes, 'x');
        for (int i = 0; i < c.chunks; ++i) {
            QSignalSpy changed(monitor.get(), &FolderMonitor::folderChanged);
            // The newline ends the shell's `read` and does not reach the file, so the final size
            // is exactly chunks times chunkBytes.
            writer.write(chunk + '\n');
            // Without this wait the tick could look at the file before the chunk is in it and take
            // it as unchanged.
            ASSERT_TRUE(writer.waitForReadyRead(5000));
            writer.readAll();
            if (i == 0)
                ASSERT_TRUE(changed.count() > 0 || changed.wait(5000)) << "the arrival was not noticed";
            // The first chunk sets the start, so the last of 10 comes at 4.5 s. A wait counted
            // from the arrival would end at 3 s, on the seventh chunk, and fail the check below.
            if (i > 0)
                now = now.addMSecs(500);
            tick();
            EXPECT_TRUE(coordinator.incoming.isEmpty()) << "released while still written, after chunk " << i + 1;
        }
        // End of input ends the shell's loop; the shell exits and with it the file is closed.
        writer.closeWriteChannel();
        ASSERT_TRUE(writer.waitForFinished(5000));
        // Five steps of 500 ms make 2.5 s since the last growth, still short of the settle time.
        for (int i = 0; i < 5; ++i) {
            now = now.addMSecs(500);
            tick();
            EXPECT_TRUE(coordinator.incoming.isEmpty());
        }
        // The sixth step makes it 3 s, and the file is due at exactly that moment.
        now = now.addMSecs(500);
        tick();
        ASSERT_EQ(coordinator.incoming.size(), 1);
        EXPECT_EQ(QFileInfo(coordinator.incoming.first().first().url.toLocalFile()).size(),
                  qint64(c.chunks) * c.chunkBytes);
    }
}

// A pipe, a socket or a device is no file to park: a shelf that tried to read one would hang.
TEST_F(FolderMonitorTest, OnlyFilesFoldersAndLinksToThemReachAShelf)
{
    const QString inbox = folder(QStringLiteral("inbox"));
    watch({record(inbox)});
    // Made after watching began, so the pipe counts as new and is left out for what it is, not
    // because it was there before.
    ASSERT_EQ(::mkfifo(QFile::encodeName(inbox + QStringLiteral("/pipe")).constData(), 0600), 0);
    write(dir.filePath(QStringLiteral("elsewhere.txt")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("elsewhere.txt")), inbox + QStringLiteral("/link.txt")));
    // A link is judged by what it leads to: this one ends at the pipe and stays out, while
    // link.txt ends at a file and is delivered under the link's own name.
    ASSERT_TRUE(QFile::link(inbox + QStringLiteral("/pipe"), inbox + QStringLiteral("/link-to-pipe")));
    folder(QStringLiteral("inbox/sub"));
    // One arrival is enough for everything made above, because the tick lists the whole folder.
    arrive(inbox + QStringLiteral("/plain.txt"));
    ASSERT_EQ(coordinator.incoming.size(), 1);
    QStringList names = fileNames(coordinator.incoming.first());
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("link.txt"), QStringLiteral("plain.txt"), QStringLiteral("sub")}));
}

TEST_F(FolderMonitorTest, OnlyFilesArrivingAfterWatchingStartsReachAShelf)
{
    const QString inbox = folder(QStringLiteral("inbox"));
    // Written before watching starts, so the first listing takes it as known.
    write(inbox + QStringLiteral("/old.txt"));
    watch({record(inbox)});
    tick();
    EXPECT_TRUE(coordinator.incoming.isEmpty());

    arrive(inbox + QStringLiteral("/new.txt"));
    ASSERT_EQ(coordinator.incoming.size(), 1);
    EXPECT_EQ(fileNames(coordinator.incoming.first()), QStringList{QStringLiteral("new.txt")});
    EXPECT_EQ(coordinator.incoming.first().first().url, QUrl::fromLocalFile(inbox + QStringLiteral("/new.txt")));

    // Nothing new: nothing delivered again.
    tick();
    EXPECT_EQ(coordinator.incoming.size(), 1);
}

TEST_F(FolderMonitorTest, WithDelayFilesArrivingASecondApartWaitForTheSettleTimeAndComeTogether)
{
    const QString inbox = folder(QStringLiteral("inbox"));
    watch({record(inbox, true)});
    arrive(inbox + QStringLiteral("/one.txt"));
    now = now.addSecs(1);
    arrive(inbox + QStringLiteral("/two.txt"));
    // 3.999 s after one.txt but only 2.999 s after two.txt. Nothing may come yet, not even one.txt
    // alone: the folder's files wait for the latest arrival.
    now = now.addMSecs(2999);
    tick();
    EXPECT_TRUE(coordinator.incoming.isEmpty());
    // Released from the listing already held: no change needs to come from the disk.
    now = now.addMSecs(1);
    tick();
    ASSERT_EQ(coordinator.incoming.size(), 1);
    EXPECT_EQ(fileNames(coordinator.incoming.first()),
              (QStringList{QStringLiteral("one.txt"), QStringLiteral("two.txt")}));
}

TEST_F(FolderMonitorTest, OneShelfPerFileRulesAndSubfolders)
{
    const QString perFile = folder(QStringLiteral("per-file"));
    const QString images = folder(QStringLiteral("images"));
    const QString tree = folder(QStringLiteral("tree"));
    WatchedFolder each = record(perFile);
    each.newShelfPerFile = true;
    WatchedFolder onlyImages = record(images);
    onlyImages.rules = {FolderRule(QUuid::createUuid(), FolderRule::Criterion::kind, FolderRule::Comparison::equals,
                                   QStringLiteral("image"))};
    WatchedFolder withSubfolders = record(tree);
    withSubfolders.includeSubfolders = true;
    // Made before watching, since a subfolder that appears later is itself an arrival and would
    // add an item to the deliveries counted below.
    folder(QStringLiteral("tree/sub"));
    watch({each, onlyImages, withSubfolders});

    // Written without waiting; the ticks of the arrivals that follow pick them up.
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        write(perFile + QLatin1Char('/') + QLatin1String(name));
    arrive(images + QStringLiteral("/notes.txt"));
    arrive(images + QStringLiteral("/photo.png"));
    arrive(tree + QStringLiteral("/sub/deep.txt"));

    // One shelf for each file, in the order of their names, even where one tick finds several.
    ASSERT_EQ(coordinator.newShelves.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fileNames(coordinator.newShelves.at(i)), QStringList{QStringLiteral("%1.txt").arg(QChar(u'a' + i))});
    // notes.txt fails the image rule and leaves no delivery, not even an empty one. The two that
    // remain are in the order in which the files arrived.
    ASSERT_EQ(coordinator.incoming.size(), 2);
    EXPECT_EQ(fileNames(coordinator.incoming.at(0)), QStringList{QStringLiteral("photo.png")});
    EXPECT_EQ(coordinator.incoming.at(1).first().url, QUrl::fromLocalFile(tree + QStringLiteral("/sub/deep.txt")));

    // A file that failed the rules stays known after the rules change.
    QList<WatchedFolder> folders = monitor->folders();
    // Index 1 is `onlyImages`, as the folders keep the order given to watch(). Without rules
    // notes.txt would now qualify, so only its being known keeps it off a shelf.
    folders[1].rules.clear();
    watch(folders);
    tick();
    EXPECT_EQ(coordinator.incoming.size(), 2);
}

TEST_F(FolderMonitorTest, AFolderThatCannotBeListedForAWhileDoesNotReportWhatItHeldAsNew)
{
    const QString inbox = folder(QStringLiteral("inbox"));
    const QString away = dir.filePath(QStringLiteral("away"));
    write(inbox + QStringLiteral("/kept.txt"));
    watch({record(inbox)});

    QSignalSpy changed(monitor.get(), &FolderMonitor::folderChanged);
    ASSERT_TRUE(QDir().rename(inbox, away));
    ASSERT_TRUE(changed.count() > 0 || changed.wait(5000)) << "the folder's leaving was not noticed";
    // Two ticks with the folder gone: a failed listing must not be taken for an empty one, or
    // kept.txt would be forgotten and count as new on the return.
    tick();
    tick();
    write(away + QStringLiteral("/while-away.txt"));
    ASSERT_TRUE(QDir().rename(away, inbox));
    // No report is waited for here: the tick itself has to find that the folder is back and list
    // it.
    tick();
    ASSERT_EQ(coordinator.incoming.size(), 1);
    EXPECT_EQ(fileNames(coordinator.incoming.first()), QStringList{QStringLiteral("while-away.txt")});

    // And it is watched again once it is back.
    arrive(inbox + QStringLiteral("/after.txt"));
    ASSERT_EQ(coordinator.incoming.size(), 2);
    EXPECT_EQ(fileNames(coordinator.incoming.last()), QStringList{QStringLiteral("after.txt")});
}

// A watched folder renamed while watched is found again by its identity at once: its record
// names the new path (which the pane shows), and files arriving there reach shelves.
TEST_F(FolderMonitorTest, ARenamedFolderIsFollowedAtOnce)
{
    const QString inbox = folder(QStringLiteral("inbox"));
    // Through addFolder() rather than record(), so the monitor fills in the record itself.
    ASSERT_TRUE(monitor->addFolder(inbox, false));
    QList<WatchedFolder> folders = monitor->folders();
    // addFolder() turns the delay on. The test's clock stands still here, so a delayed file would
    // not be delivered by the single tick in arrive().
    folders.first().delayProcessing = false;
    watch(folders);

    const QString renamed = dir.filePath(QStringLiteral("inbox renamed"));
    QSignalSpy changed(monitor.get(), &FolderMonitor::folderChanged);
    ASSERT_TRUE(QDir().rename(inbox, renamed));
    ASSERT_TRUE(changed.count() > 0 || changed.wait(5000));
    tick();
    ASSERT_EQ(monitor->folders().first().path, renamed);
    EXPECT_TRUE(monitor->issues().isEmpty());
    // Following the folder can start another listing. It has to end before the next file is
    // written, or that file could be taken as already there.
    if (monitor->isBusy()) {
        QSignalSpy done(monitor.get(), &FolderMonitor::tickFinished);
        ASSERT_TRUE(done.wait(5000));
    }
    arrive(renamed + QStringLiteral("/after.txt"));
    ASSERT_EQ(coordinator.incoming.size(), 1);
    EXPECT_EQ(coordinator.incoming.first().first().url, QUrl::fromLocalFile(renamed + QStringLiteral("/after.txt")));
}

TEST_F(FolderMonitorTest, FoldersAreStoredAndAddedOnceByPath)
{
    const QString inbox = folder(QStringLiteral("inbox"));
    const QString shots = folder(QStringLiteral("shots"));
    EXPECT_TRUE(monitor->addFolder(inbox, false));
    // The path alone decides: the other flag does not make it a second folder, nor does it turn
    // the stored one into a screenshot folder, as the checks on `plain` show.
    EXPECT_FALSE(monitor->addFolder(inbox, true));
    EXPECT_TRUE(monitor->addFolder(shots, true));
    ASSERT_EQ(monitor->folders().size(), 2);

    const WatchedFolder &plain = monitor->folders().at(0);
    EXPECT_TRUE(plain.rules.isEmpty());
    EXPECT_TRUE(plain.delayProcessing);
    EXPECT_FALSE(plain.isScreenshotFolder);
    // A copy: the reference would die with the monitor that makeMonitor() replaces.
    const WatchedFolder screenshot = monitor->folders().at(1);
    ASSERT_EQ(screenshot.rules.size(), 1);
    EXPECT_EQ(screenshot.rules.first().criterion, FolderRule::Criterion::kind);
    EXPECT_EQ(screenshot.rules.first().value, QStringLiteral("image"));
    EXPECT_FALSE(screenshot.delayProcessing);
    EXPECT_TRUE(screenshot.isScreenshotFolder);

    // Stores the folders before the monitor is replaced, since the next one has to read them back.
    monitor->flush();
    makeMonitor();
    EXPECT_EQ(monitor->folders().size(), 2);
    EXPECT_EQ(monitor->folders().at(1), screenshot);
}

} // namespace

// An arrival is on record ("watched-pending.json") the moment inotify reports it, before any
// listing: a program that ends before its next tick offers the file at the next start. A file
// replaced under a name already known, hidden names and unfinished downloads are not arrivals.
TEST_F(FolderMonitorTest, AnArrivalIsOnRecordBeforeAnyListingAndOfferedAtTheNextStart)
{
    const QString inbox = folder(QStringLiteral("inbox"));
    const QString elsewhere = folder(QStringLiteral("elsewhere"));
    write(inbox + QStringLiteral("/known.txt"));
    watch({record(inbox)});
    // Reads the file afresh at each call and gives nothing while it does not exist, so it can be
    // polled.
    const auto recorded = [this] {
        QFile file(model.folders().file(FolderMonitor::pendingFileName));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    // Written in another folder first, so that the watched one sees only a finished file moved
    // over a known name.
    write(elsewhere + QStringLiteral("/replacement"));
    // The system's rename() replaces an existing file in one step; QFile::rename() refuses when
    // the target exists.
    ASSERT_EQ(::rename(QFile::encodeName(elsewhere + QStringLiteral("/replacement")).constData(),
                       QFile::encodeName(inbox + QStringLiteral("/known.txt")).constData()),
              0);
    write(inbox + QStringLiteral("/.hidden"));
    write(inbox + QStringLiteral("/movie.part"));
    // Written last on purpose: inotify reports in order, so once this name is on record the events
    // before it have been handled, and the absence of the other names means something.
    write(inbox + QStringLiteral("/arrived.txt"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorded().contains("arrived.txt"); }, 5000)) << recorded().toStdString();
    for (const char *name : {"known.txt", ".hidden", "movie.part"})
        EXPECT_FALSE(recorded().contains(name)) << name;
    EXPECT_TRUE(coordinator.incoming.isEmpty()) << "no tick has run";

    // The next start: what the folder held then is known, but for the arrival on record.
    makeMonitor();
    // The spy belongs to the new monitor, so it can only be made after makeMonitor(). No folders
    // are passed in: restart() works with those the former monitor stored.
    QSignalSpy done(monitor.get(), &FolderMonitor::tickFinished);
    monitor->restart();
    ASSERT_TRUE(done.wait(5000));
    ASSERT_EQ(coordinator.incoming.size(), 1);
    EXPECT_EQ(fileNames(coordinator.incoming.first()), QStringList{QStringLiteral("arrived.txt")});
}

// Names are taken as the disk holds them: one that starts with U+FEFF is filed like any other,
// while one that is not UTF-8, which no text path can name, is left out with one log line that
// names its folder, however often the folder is listed again.
TEST_F(FolderMonitorTest, ANameStartingWithUFeffIsFiledAndOneNotInUtf8IsLoggedOnce)
{
    TempDataDir logFolder;
    // One switch for the whole process, which is why the test turns it off again at its end.
    DiagnosticLog::isEnabled().setValue(true);
    const QString bom(QChar(0xFEFF));
    // Makes entries from raw bytes with system calls, because a QString path cannot carry a name
    // that is not UTF-8. A name that already exists fails at once instead of being reused.
    const auto make = [](const QString &folder, const QByteArray &name, bool isFolder = false) {
        const QByteArray path = QFile::encodeName(folder) + '/' + name;
        if (isFolder) {
            ASSERT_EQ(::mkdir(path.constData(), 0700), 0) << path.constData();
            return;
        }
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0) << path.constData();
        ::close(fd);
    };
    struct Case
    {
        const char *folder;
        bool includeSubfolders;
        QStringList filed;
        QStringList logged; // the paths the log names, "?" for U+FFFD
    };
    // Each byte that is not UTF-8 becomes one U+FFFD, so "\xC9t\xE9" is expected as "?t?". In the
    // flat case the contents of the subfolder are neither filed nor logged; with subfolders both
    // entries in it count.
    const QList<Case> cases{
        {"flat", false, {bom + "notes.txt", "plain.txt", "\u00c9t\u00e9"}, {"caf?.txt", "?t?"}},
        {"tree", true, {bom + "notes.txt", "plain.txt", "\u00c9t\u00e9", "\u00c9t\u00e9/" + bom + "inner.txt"},
         {"caf?.txt", "?t?", "\u00c9t\u00e9/caf?.txt"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        // Each case starts with an empty log, so lines of the case before are not counted again.
        QFile::remove(DiagnosticLog::logFilePath());
        coordinator.incoming.clear();
        const QString root = folder(QLatin1String(c.folder));
        WatchedFolder watched = record(root);
        watched.includeSubfolders = c.includeSubfolders;
        watch({watched});

        make(root, "caf\xE9.txt");               // Latin-1
        make(root, "\xC9t\xE9", true);            // Latin-1, a folder
        make(root, "\xC3\x89t\xC3\xA9", true);     // UTF-8, a folder
        // A hex escape in C++ takes in every hex digit after it. These names work because the next
        // character is not one; a name going on with a letter from a to f would need the literal
        // split.
        make(root + "/\u00c9t\u00e9", "\xEF\xBB\xBFinner.txt");
        make(root + "/\u00c9t\u00e9", "caf\xE9.txt"); // in a folder of a text name, for the tree
        make(root, "\xEF\xBB\xBFnotes.txt");
        arrive(root + "/plain.txt");

        QStringList filed;
        for (const QList<ShelfItem> &batch : std::as_const(coordinator.incoming)) {
            for (const ShelfItem &item : batch) {
                const QString path = item.url.toLocalFile();
                // If U+FEFF were lost on the way, the path would name a file that does not exist.
                EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
                // Cuts off the root and its slash, which leaves names such as "plain.txt", or a
                // path with the subfolder in front for the tree.
                filed.append(path.mid(root.size() + 1));
            }
        }
        filed.sort();
        QStringList expected = c.filed;
        expected.sort();
        EXPECT_EQ(filed, expected);

        // Listed again: the names already told of are not told again.
        arrive(root + "/later.txt");
        // The log is written in the background; read earlier, the file could lack the last lines.
        DiagnosticLog::waitForPendingWrites();
        QFile log(DiagnosticLog::logFilePath());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        QStringList logged;
        for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts)) {
            const QString mark = QStringLiteral("[monitor] %1: not picked up, its name is not UTF-8: ").arg(c.folder);
            // What follows the mark is the full path. U+FFFD is turned into "?" to match the
            // table. Repeated lines stay in the list, so a name logged twice makes the comparison
            // fail.
            if (const qsizetype at = line.indexOf(mark); at >= 0)
                logged.append(line.mid(at + mark.size()).replace(QChar(0xFFFD), u'?'));
        }
        logged.sort();
        QStringList expectedLog;
        for (const QString &name : c.logged)
            expectedLog.append(root + u'/' + name);
        expectedLog.sort();
        EXPECT_EQ(logged, expectedLog) << text.toStdString();
    }
    DiagnosticLog::isEnabled().setValue(false);
}
