/*
 * Checks how a flat list of items turns into shelf entries and how a new group gets its default
 * name. Items that share a group identifier collapse into one entry, and names are chosen from the
 * folder of the files, then the source, then a count. The last test needs real directories,
 * because the application's own data folder must be recognised by where it is on disk and not just
 * by its spelling.
 */
#include "model/ShelfGrouping.h"

#include "support/TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pondry;

namespace {

const QDateTime kT0(QDate(2024, 5, 1), QTime(9, 0, 0), Qt::UTC);

ShelfItem member(const QString &name, std::optional<QUuid> group = std::nullopt,
                 std::optional<QString> groupName = std::nullopt)
{
    return ShelfItem(QUuid::createUuid(), QUrl::fromLocalFile("/f/" + name), std::nullopt, kT0,
                     ShelfItem::Origin::file, group, groupName);
}

// "A" for an item entry, "g[A,C]:name" for a group entry.
QStringList describe(const QList<ShelfEntry> &entries)
{
    QStringList out;
    for (const ShelfEntry &e : entries) {
        // Single items and groups print differently, so one list of strings shows the order, the
        // membership and the names together.
        if (!e.isGroup()) {
            out << e.item()->fileName();
            continue;
        }
        QStringList names;
        for (const ShelfItem &i : e.group()->items)
            names << i.fileName();
        out << QStringLiteral("g[%1]:%2").arg(names.join(','), e.group()->name);
    }
    return out;
}

QList<QUrl> urls(const QStringList &paths)
{
    QList<QUrl> out;
    for (const QString &p : paths)
        out << QUrl::fromLocalFile(p);
    return out;
}

} // namespace

TEST(ShelfGrouping, EntriesCollapseGroupsAtTheirFirstMember)
{
    const QUuid g1 = QUuid::createUuid();
    const QUuid g2 = QUuid::createUuid();
    const QUuid lone = QUuid::createUuid();
    // A group stands where its first member stood: A, B, C with A and C grouped gives g[A,C] and
    // then B. A group with one member shows as a plain item, even when it has a name. An empty
    // group name is passed over for the next member's, and with no name at all the count is used.
    const struct
    {
        const char *what;
        QList<ShelfItem> items;
        QStringList expected;
    } cases[] = {
        {"split group", {member("A", g1), member("B"), member("C", g1)}, {"g[A,C]:2 Items", "B"}},
        {"interleaved", {member("A", g1), member("B", g2), member("C", g1), member("D", g2)},
         {"g[A,C]:2 Items", "g[B,D]:2 Items"}},
        {"group of one", {member("A", lone, QString("Solo")), member("B")}, {"A", "B"}},
        {"first named member names it", {member("A", g1, QString("")), member("B", g1, QString("Photos"))},
         {"g[A,B]:Photos"}},
        {"empty", {}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(describe(ShelfGrouping::entries(c.items)), c.expected) << c.what;
}

TEST(ShelfGrouping, GroupNamesPreferTheCommonFolderThenTheSourceThenTheCount)
{
    // The data folder is passed in, so these cases do not depend on the machine's own folder.
    const QString data = QStringLiteral("/srv/elsewhere/data");
    const struct
    {
        const char *what;
        QStringList paths;
        std::optional<QString> source;
        // A shared folder wins over the source, except for the root and the application's data
        // folders, which make no useful name. The match on the data folder must end at a path
        // separator, or data-2 would be taken for data. The count stays "1 Items" even for one
        // file.
        QString expected;
    } cases[] = {
        {"common folder", {"/home/x/Downloads/a.pdf", "/home/x/Downloads/b.pdf"}, QString("Firefox"), "Downloads"},
        {"two folders with source", {"/home/x/a.pdf", "/home/y/b.pdf"}, QString("Firefox"), "From Firefox"},
        {"two folders, empty source", {"/a/x", "/b/y", "/b/z"}, QString(""), "3 Items"},
        {"two folders, no source", {"/a/x", "/b/y", "/b/z"}, std::nullopt, "3 Items"},
        {"root", {"/a.txt", "/b.txt"}, std::nullopt, "2 Items"},
        {"no files", {}, QString("Files"), "From Files"},
        {"no files, no source", {}, std::nullopt, "0 Items"},
        {"old default data folder", {"/home/x/.local/share/Pondry/Temporary/a.txt"}, std::nullopt, "1 Items"},
        {"data folder without Pondry in its path", {data + "/Text Files/a.txt", data + "/Text Files/b.txt"},
         std::nullopt, "2 Items"},
        {"data folder itself", {data + "/a.txt"}, QString("Mail"), "From Mail"},
        {"a sibling that only starts alike", {data + "-2/a.txt"}, std::nullopt, "data-2"},
        {"spelled with dots", {"/home/x/Downloads/./sub/../a.pdf"}, std::nullopt, "Downloads"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ShelfGrouping::groupName(urls(c.paths), c.source, data), c.expected) << c.what;
}

TEST(ShelfGrouping, TheRunningDataFolderIsRecognisedWhenMovedOrReachedThroughALink)
{
    test::TempDataDir dataDir; // PONDRY_DATA_DIR points here for the test
    QDir root(dataDir.path());
    ASSERT_TRUE(root.mkpath("Temporary"));
    EXPECT_EQ(ShelfGrouping::defaultDataFolder(), QDir::cleanPath(dataDir.path()));
    // No folder is passed here, so the running data folder is the one to recognise.
    EXPECT_EQ(ShelfGrouping::groupName(urls({root.filePath("Temporary/a.txt")})), "1 Items");

    QTemporaryDir other;
    const QString link = other.filePath("data-link");
    // The link spells the same directory differently, so comparing path text would miss it and
    // name the group Temporary. The file a.txt is never created, so recognition must also work for
    // a path whose last part does not exist.
    ASSERT_TRUE(QFile::link(dataDir.path(), link));
    EXPECT_EQ(ShelfGrouping::groupName(urls({link + "/Temporary/a.txt"}), QString("Shelf")), "From Shelf");
}
