#include "monitoring/FolderChangeWatcher.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

using namespace pondry;

namespace {

WatchedFolder record(const QString &path, bool includeSubfolders)
{
    WatchedFolder folder;
    folder.id = QUuid::createUuid();
    folder.path = path;
    folder.includeSubfolders = includeSubfolders;
    return folder;
}

void touch(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Lists the folder when the watcher asks for it, as the monitor's tick does.
bool tick(FolderChangeWatcher &watcher, const WatchedFolder &folder)
{
    if (!watcher.takeChange(folder.id))
        return false;
    watcher.listed(folder.id, FolderDiffer::listing(folder.path, folder.includeSubfolders));
    return true;
}

} // namespace

TEST(FolderChangeWatcher, ListsAFolderOnlyAfterItChanged)
{
    QTemporaryDir dir;
    ASSERT_TRUE(FolderChangeWatcher::raisesChangeEvents(dir.path()));
    const WatchedFolder folder = record(dir.path(), false);
    FolderChangeWatcher watcher;
    QSignalSpy changes(&watcher, &FolderChangeWatcher::folderChanged);
    watcher.watch({folder});
    EXPECT_TRUE(tick(watcher, folder)); // the first listing
    EXPECT_FALSE(tick(watcher, folder));

    touch(dir.filePath("new.txt"));
    ASSERT_TRUE(changes.wait(5000));
    EXPECT_EQ(changes.front().front().value<QUuid>(), folder.id);
    EXPECT_TRUE(tick(watcher, folder));
    EXPECT_FALSE(tick(watcher, folder));

    // A change that arrives after the change was taken but before the listing reports back
    // asks for another listing.
    ASSERT_TRUE(QDir(dir.path()).mkdir("Sub"));
    ASSERT_TRUE(changes.wait(5000));
    ASSERT_TRUE(watcher.takeChange(folder.id));
    changes.clear();
    touch(dir.filePath("during.txt"));
    ASSERT_TRUE(changes.wait(5000));
    watcher.listed(folder.id, FolderDiffer::listing(folder.path, false));
    EXPECT_TRUE(tick(watcher, folder));

}

TEST(FolderChangeWatcher, WatchesSubfoldersNewOnesIncluded)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("Old/Deeper"));
    ASSERT_TRUE(QDir(dir.path()).mkpath(".hidden"));
    const WatchedFolder folder = record(dir.path(), true);
    FolderChangeWatcher watcher;
    QSignalSpy changes(&watcher, &FolderChangeWatcher::folderChanged);
    watcher.watch({folder});
    EXPECT_TRUE(tick(watcher, folder));

    touch(dir.filePath("Old/Deeper/a.txt"));
    ASSERT_TRUE(changes.wait(5000));
    EXPECT_TRUE(tick(watcher, folder));

    ASSERT_TRUE(QDir(dir.path()).mkdir("New"));
    ASSERT_TRUE(changes.wait(5000));
    EXPECT_TRUE(tick(watcher, folder)); // this listing finds New and watches it
    changes.clear();
    touch(dir.filePath("New/b.txt"));
    ASSERT_TRUE(changes.wait(5000));
    EXPECT_TRUE(tick(watcher, folder));
    EXPECT_FALSE(tick(watcher, folder));
}

TEST(FolderChangeWatcher, AVanishedFolderIsListedUntilItIsWatchedAgain)
{
    QTemporaryDir parent;
    const QString path = parent.filePath("Inbox");
    ASSERT_TRUE(QDir().mkpath(path));
    const WatchedFolder folder = record(path, false);
    FolderChangeWatcher watcher;
    QSignalSpy changes(&watcher, &FolderChangeWatcher::folderChanged);
    watcher.watch({folder});
    EXPECT_TRUE(tick(watcher, folder));

    ASSERT_TRUE(QDir(path).removeRecursively());
    ASSERT_TRUE(changes.wait(5000));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(tick(watcher, folder)) << i;

    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_TRUE(tick(watcher, folder)); // the listing works again and the watch is back
    EXPECT_FALSE(tick(watcher, folder));
    changes.clear();
    touch(path + "/back.txt");
    ASSERT_TRUE(changes.wait(5000));
    EXPECT_TRUE(tick(watcher, folder));
}

TEST(FolderChangeWatcher, AFolderThatCannotBeWatchedIsListedEveryTime)
{
    QTemporaryDir parent;
    const WatchedFolder missing = record(parent.filePath("never-made"), false);
    FolderChangeWatcher watcher;
    watcher.watch({missing});
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(tick(watcher, missing)) << i;
    EXPECT_FALSE(watcher.takeChange(QUuid::createUuid()));
}

// What arrives is named as the notice comes, as each record's listing names it: relative to the
// watched folder when it is watched with its subfolders. Creations, folders and moves into the
// folder all count.
TEST(FolderChangeWatcher, NamesWhatArrivesAsEachRecordListsIt)
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir(dir.path()).mkpath("Sub"));
    const WatchedFolder tree = record(dir.path(), true);
    const WatchedFolder sub = record(dir.filePath("Sub"), false);
    FolderChangeWatcher watcher;
    QSignalSpy arrivals(&watcher, &FolderChangeWatcher::arrived);
    watcher.watch({tree, sub});
    EXPECT_TRUE(tick(watcher, tree));
    EXPECT_TRUE(tick(watcher, sub));

    touch(dir.filePath("Sub/inner.txt"));
    touch(elsewhere.filePath("moved.txt"));
    ASSERT_TRUE(QFile::rename(elsewhere.filePath("moved.txt"), dir.filePath("moved in.txt")));
    ASSERT_TRUE(QDir(dir.path()).mkdir("New"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrivals.size() >= 4; }, 5000)) << arrivals.size();
    QSet<std::pair<QUuid, QString>> named;
    for (const QList<QVariant> &arrival : std::as_const(arrivals))
        named.insert({arrival.at(0).value<QUuid>(), arrival.at(1).toString()});
    EXPECT_EQ(named, (QSet<std::pair<QUuid, QString>>{{tree.id, "Sub/inner.txt"},
                                                       {sub.id, "inner.txt"},
                                                       {tree.id, "moved in.txt"},
                                                       {tree.id, "New"}}));

}

// An arrival is named as the disk names it, a leading U+FEFF included; a name that is not UTF-8
// would name another file as text, so it is not passed on (its listing tells of it).
TEST(FolderChangeWatcher, NamesAnArrivalAsTheDiskDoes)
{
    QTemporaryDir dir;
    const WatchedFolder folder = record(dir.path(), false);
    FolderChangeWatcher watcher;
    QSignalSpy arrivals(&watcher, &FolderChangeWatcher::arrived);
    watcher.watch({folder});
    EXPECT_TRUE(tick(watcher, folder));

    for (const QByteArray name : {QByteArray("\xEF\xBB\xBFnotes.txt"), QByteArray("caf\xE9.txt")}) {
        const QByteArray path = QFile::encodeName(dir.path()) + '/' + name;
        FILE *made = std::fopen(path.constData(), "w");
        ASSERT_NE(made, nullptr);
        std::fclose(made);
    }
    touch(dir.filePath("last.txt"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !arrivals.isEmpty() && arrivals.last().at(1) == "last.txt"; }, 5000));
    QStringList named;
    for (const QList<QVariant> &arrival : std::as_const(arrivals))
        named.append(arrival.at(1).toString());
    EXPECT_EQ(named, (QStringList{QChar(0xFEFF) + QStringLiteral("notes.txt"), QStringLiteral("last.txt")}));
}
