/*
 * Checks how a ShelfLibrary is turned into the rows a widget reads, and where those rows are
 * written. The tests follow the data in that order: snapshots() picks and orders the shelves,
 * encode() makes JSON of them, json::decode() reads a row back, and write() puts the file into the
 * folders named by targetFolders(). The last test redirects XDG_DATA_HOME, a process-wide setting,
 * so the order of its steps matters.
 */
#include "Common/WidgetBridge.h"

#include "model/ShelfLibrary.h"
#include "storage/AppFolders.h"

#include "support/TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pondry;

namespace {

// Each call makes a new random id, so two shelves with the same name are still different shelves.
// The creation date is fixed.
Shelf shelf(const QString &name, bool pinned, int items = 1)
{
    QList<ShelfItem> list;
    for (int i = 0; i < items; ++i)
        list.append(ShelfItem::make(QUrl::fromLocalFile(QStringLiteral("/tmp/%1-%2.txt").arg(name).arg(i))));
    return Shelf(QUuid::createUuid(), name, list, std::nullopt, pinned, ShelfSort::dateAdded,
                 QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC));
}

QStringList names(const QList<WidgetBridge::ShelfSnapshot> &rows)
{
    QStringList out;
    for (const auto &row : rows)
        out.append(row.name);
    return out;
}

TEST(WidgetBridge, PinnedShelvesComeFirstThenUnpinnedRecentOnesCutToEight)
{
    ShelfLibrary library;
    // "open-plain" is open but not pinned, and it is absent from the expected list: an open shelf
    // gets a row by being pinned.
    library.open = {shelf("open-pinned", true), shelf("open-plain", false)};
    library.recent = {shelf("r1", false), shelf("recent-pinned-1", true), shelf("r2", false), shelf("r3", false),
                      shelf("recent-pinned-2", true), shelf("r4", false), shelf("r5", false), shelf("r6", false),
                      shelf("r7", false)};
    // Three pinned shelves leave five of the eight rows, so r1 to r5 fit and r6 and r7 are cut.
    // Within each group the library's order is kept.
    EXPECT_EQ(names(WidgetBridge::snapshots(library)),
              (QStringList{"open-pinned", "recent-pinned-1", "recent-pinned-2", "r1", "r2", "r3", "r4", "r5"}));

    // The limit holds for pinned shelves too: ten of them fill all eight rows, and the unpinned
    // one gets none.
    ShelfLibrary allPinned;
    for (int i = 0; i < 10; ++i)
        allPinned.recent.append(shelf(QString::number(i), true));
    allPinned.recent.append(shelf("unpinned", false));
    const auto rows = WidgetBridge::snapshots(allPinned);
    ASSERT_EQ(rows.size(), 8);
    for (const auto &row : rows)
        EXPECT_TRUE(row.pinned);

    EXPECT_TRUE(WidgetBridge::snapshots(ShelfLibrary()).isEmpty());
}

TEST(WidgetBridge, RowsCarryTheIntelligentNameCountAndUpperCaseID)
{
    ShelfLibrary library;
    const Shelf unnamed(QUuid::createUuid(), std::nullopt, {ShelfItem::make(QUrl::fromLocalFile("/tmp/x-0.txt"))},
                        std::nullopt, false, ShelfSort::dateAdded, QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC));
    library.recent = {unnamed};
    const auto rows = WidgetBridge::snapshots(library);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].name, unnamed.displayName(true));
    EXPECT_EQ(rows[0].name, "x-0.txt") << "one file: the file's name";
    EXPECT_EQ(rows[0].count, 1);
    // QUuid::toString gives lower-case digits, so the upper case has to be made explicitly.
    EXPECT_EQ(rows[0].id, unnamed.id.toString(QUuid::WithoutBraces).toUpper());

    const QByteArray bytes = WidgetBridge::encode(rows);
    EXPECT_FALSE(bytes.contains('\n')) << "compact";
    const QJsonObject object = QJsonDocument::fromJson(bytes).array().at(0).toObject();
    // QJsonObject returns its keys sorted, so this compares the set of keys and not the order in
    // which they were written.
    EXPECT_EQ(object.keys(), (QStringList{"count", "id", "name", "pinned"}));

    // The widget decodes exactly these four keys.
    QJsonObject missing = object;
    // A row that lacks a key is refused as a whole, not filled in with a default.
    missing.remove("pinned");
    WidgetBridge::ShelfSnapshot decoded;
    EXPECT_FALSE(json::decode(missing, decoded));
    EXPECT_TRUE(json::decode(object, decoded));
    EXPECT_EQ(decoded, rows[0]);
}

TEST(WidgetBridge, WritesIntoTheWidgetsFolderOnlyWhenItExistsAndAlwaysIntoTheDataFolder)
{
    QTemporaryDir xdgData, dataDir;
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", xdgData.path().toUtf8());
    const AppFolders folders(dataDir.path());
    ShelfLibrary library;
    library.recent = {shelf("Notes", false)};

    WidgetBridge::write(library, folders);
    EXPECT_EQ(WidgetBridge::targetFolders(folders), QStringList{dataDir.path()});
    EXPECT_TRUE(QFile::exists(dataDir.filePath("widget.json")));
    // Writing does not create the widget's folder.
    EXPECT_FALSE(QFile::exists(xdgData.filePath("pondry-widget/widget.json")));

    // The same AppFolders object is used before and after this step, so the folder has to be
    // looked for at the time of writing.
    QDir(xdgData.path()).mkdir("pondry-widget");
    WidgetBridge::write(library, folders);
    QFile copy(xdgData.filePath("pondry-widget/widget.json"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), WidgetBridge::encode(WidgetBridge::snapshots(library)));
    copy.close();

    // A data folder moved by PONDRY_DATA_DIR: nothing is written outside it.
    ASSERT_TRUE(QFile::remove(copy.fileName()));
    {
        // The "pondry-widget" folder still exists here, so its absence from the targets comes from
        // the moved data folder and not from a missing directory.
        test::TempDataDir moved;
        const AppFolders movedFolders(moved.path());
        EXPECT_EQ(WidgetBridge::targetFolders(movedFolders), QStringList{moved.path()});
        WidgetBridge::write(library, movedFolders);
        EXPECT_TRUE(QFile::exists(moved.filePath("widget.json")));
        EXPECT_FALSE(QFile::exists(copy.fileName()));
    }

    qputenv("XDG_DATA_HOME", previous);
}

} // namespace
