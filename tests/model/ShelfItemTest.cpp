/*
 * Checks how a shelf item cleans up its file URL, how it is written to and read from JSON, and
 * what makes two items equal. A fixed identifier and date are shared by the items built here, so
 * those made from one path compare equal and a test can change a single field. Only the factory
 * test lets the identifier and time vary.
 */
#include "model/ShelfItem.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pondry;

namespace {

const QUuid kId = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
const QDateTime kAdded(QDate(2024, 5, 1), QTime(9, 30, 0), Qt::UTC);

ShelfItem itemAt(const QString &path)
{
    return ShelfItem(kId, QUrl::fromLocalFile(path), std::nullopt, kAdded, ShelfItem::Origin::file);
}

} // namespace

TEST(ShelfItem, StandardisesTheFileUrlItIsMadeWith)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("a")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("b")));
    // The file c.txt is never created, so the path must be cleaned without it, and fileExists()
    // below is false.
    const ShelfItem item = itemAt(dir.path() + QStringLiteral("/a/../b/./c.txt"));
    EXPECT_EQ(item.url, QUrl::fromLocalFile(dir.path() + QStringLiteral("/b/c.txt")));
    // A doubled slash and a trailing slash are both dropped, so one file does not end up with two
    // spellings.
    EXPECT_EQ(itemAt(QStringLiteral("/x//y/")).url, QUrl::fromLocalFile(QStringLiteral("/x/y")));
    EXPECT_EQ(item.fileName(), QStringLiteral("c.txt"));
    EXPECT_FALSE(item.fileExists());
}

TEST(ShelfItem, OptionalFieldsAreOmittedAndRoundTrip)
{
    const ShelfItem bare = itemAt(QStringLiteral("/tmp/report final.pdf"));
    const QByteArray bytes = json::toBytes(bare);
    // Absent fields leave no key at all, so searching the raw bytes for the names is enough.
    for (const char *key : {"bookmark", "groupID", "groupName"})
        EXPECT_FALSE(bytes.contains(key)) << key;
    // The writer escapes slashes, and the URL keeps its space percent-encoded.
    EXPECT_TRUE(bytes.contains(R"("url": "file:\/\/\/tmp\/report%20final.pdf")")) << bytes.constData();

    ShelfItem back;
    ASSERT_TRUE(json::fromBytes(bytes, back));
    EXPECT_EQ(back, bare);
    EXPECT_FALSE(back.bookmark || back.groupID || back.groupName);

    ShelfItem full = bare;
    // The length is needed because the data starts with a zero byte, where reading it as a plain C
    // string would stop.
    full.bookmark = QByteArray("\x00\x01\xff", 3);
    full.groupID = QUuid::createUuid();
    full.groupName = QStringLiteral("Photos");
    full.origin = ShelfItem::Origin::screenshot;
    ASSERT_TRUE(json::fromBytes(json::toBytes(full), back));
    EXPECT_EQ(back, full);
}

TEST(ShelfItem, DecodingNeedsTheRequiredKeysAndAKnownOrigin)
{
    // An unknown key such as extra is ignored, while the cases below show that missing or
    // malformed known ones are not.
    const char *good = R"({"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "url": "file:///a.txt",
                           "addedAt": "2024-05-01T09:30:00Z", "origin": "link", "extra": 1})";
    ShelfItem item;
    ASSERT_TRUE(json::fromBytes(good, item));
    EXPECT_EQ(item.origin, ShelfItem::Origin::link);

    // Each case spoils one thing in otherwise good input. Origins are matched with case, so "File"
    // is unknown, and an optional bookmark still fails the whole item when it is present but
    // malformed.
    const struct
    {
        const char *what;
        const char *json;
    } bad[] = {
        {"no origin", R"({"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "url": "file:///a.txt", "addedAt": "2024-05-01T09:30:00Z"})"},
        {"unknown origin", R"({"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "url": "file:///a.txt", "addedAt": "2024-05-01T09:30:00Z", "origin": "File"})"},
        {"no url", R"({"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "addedAt": "2024-05-01T09:30:00Z", "origin": "file"})"},
        {"no id", R"({"url": "file:///a.txt", "addedAt": "2024-05-01T09:30:00Z", "origin": "file"})"},
        {"bad date", R"({"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "url": "file:///a.txt", "addedAt": "yesterday", "origin": "file"})"},
        {"bookmark not Base64", R"({"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "url": "file:///a.txt", "addedAt": "2024-05-01T09:30:00Z", "origin": "file", "bookmark": "!!"})"},
    };
    for (const auto &c : bad)
        EXPECT_FALSE(json::fromBytes(c.json, item)) << c.what;
}

TEST(ShelfItem, EqualityCoversEveryFieldWhileIdentityIsTheId)
{
    const ShelfItem a = itemAt(QStringLiteral("/tmp/a.txt"));
    ShelfItem later = a;
    later.addedAt = kAdded.addSecs(1);
    EXPECT_NE(a, later);
    EXPECT_EQ(a.id, later.id);

    ShelfItem emptyBookmark = a;
    // The optional now holds an empty value, which must stay distinct from holding none.
    emptyBookmark.bookmark = QByteArray();
    EXPECT_NE(a, emptyBookmark);
    ShelfItem emptyName = a;
    emptyName.groupName = QString();
    EXPECT_NE(a, emptyName);
    // Two items built separately from the same values must hash alike.
    EXPECT_EQ(qHash(a), qHash(itemAt(QStringLiteral("/tmp/a.txt"))));
}

TEST(ShelfItem, MakeStampsANewIdAndTheCurrentWholeSecond)
{
    // This is cut to the whole second just as addedAt is. With milliseconds kept, a start at 10.7
    // would come after an item stamped 10 and the comparison below would fail.
    const QDateTime before = currentWholeSecondUtc();
    const ShelfItem a = ShelfItem::make(QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")));
    const ShelfItem b = ShelfItem::make(QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")));
    EXPECT_NE(a.id, b.id);
    EXPECT_GE(a.addedAt, before);
    EXPECT_EQ(a.addedAt.time().msec(), 0);
    EXPECT_FALSE(a.bookmark || a.groupID || a.groupName);
}
