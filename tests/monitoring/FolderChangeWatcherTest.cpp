#include "monitoring/FolderChangeWatcher.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
