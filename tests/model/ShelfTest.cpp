/*
 * Checks a shelf's starting state, the name it displays, and its conversion to and from JSON. The
 * shelves come from shelfOf, which fixes the shelf's id, colour, sort and creation time so that
 * tests vary only what they study. Encoding tests go both ways, first with the optional fields
 * absent and then with them set. Decoding tests start from one good record and spoil a single key
 * at a time.
 */
#include "model/Shelf.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pondry;

namespace {

const QUuid kId = QUuid::fromString(QStringLiteral("{A1B2C3D4-0000-4000-8000-000000000001}"));
const QDateTime kCreated(QDate(2024, 5, 1), QTime(9, 0, 0), Qt::UTC);

// Each call makes a new id, so two shelves built from the same path hold different items. Equality
// tests therefore copy a shelf instead of building it twice.
ShelfItem item(const QString &path)
{
    return ShelfItem(QUuid::createUuid(), QUrl::fromLocalFile(path), std::nullopt, kCreated,
                     ShelfItem::Origin::file);
}

Shelf shelfOf(const QStringList &paths)
{
    QList<ShelfItem> items;
    for (const QString &p : paths)
        items << item(p);
    return Shelf(kId, std::nullopt, items, ShelfColor::blue, false, ShelfSort::dateAdded, kCreated);
}

QStringList repeated(const QString &pattern, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << pattern.arg(i);
    return out;
}

} // namespace

TEST(Shelf, NewShelfStartsWithTheWindowFieldsAbsentOrOff)
{
    const Shelf s = shelfOf({});
    // Any one field that is set makes the whole condition true and fails the check.
    EXPECT_FALSE(s.closedAt || s.frame || s.dockEdge || s.openSize);
    EXPECT_FALSE(s.isRetracted || s.keepInOwnSpace || s.alwaysShowIndicator);
}

TEST(Shelf, DisplayNames)
{
    QTemporaryDir dir;
    QDir root(dir.path());
    ASSERT_TRUE(root.mkdir("one") && root.mkdir("two"));
    const QString missing = QStringLiteral("/nonexistent-pondry-test/");

    // The first expected name is drawn from the contents, the second is the plain one; an empty
    // shelf reads the same in both. Kinds are matched without regard to case, so a.pdf and b.PDF
    // give "2 PDFs". One folder and two images share no kind and give "3 Items". The folders must
    // exist on disk to count as folders.
    const struct
    {
        const char *what;
        Shelf shelf;
        QString intelligent;
        QString plain;
    } cases[] = {
        {"no items", shelfOf({}), "Empty Shelf", "Empty Shelf"},
        {"one item", shelfOf({missing + "report.pdf"}), "report.pdf", "Shelf"},
        {"two PDFs", shelfOf({missing + "a.pdf", missing + "b.PDF"}), "2 PDFs", "Shelf"},
        {"mixed", shelfOf({root.filePath("one"), missing + "a.png", missing + "b.jpg"}), "3 Items", "Shelf"},
        {"1200 images", shelfOf(repeated(missing + "img%1.png", 1200)), "1200 Images", "Shelf"},
        {"two folders", shelfOf({root.filePath("one"), root.filePath("two")}), "2 Folders", "Shelf"},
        {"no extension", shelfOf({missing + "README", missing + "LICENSE"}), "2 Files", "Shelf"},
        {"audio", shelfOf({missing + "a.mp3", missing + "b.flac"}), "2 Audio Files", "Shelf"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.shelf.displayName(true), c.intelligent) << c.what;
        EXPECT_EQ(c.shelf.displayName(false), c.plain) << c.what;
    }

    // A custom name that is set but empty falls back to the usual name, here a.pdf. A single space
    // is not trimmed and is shown as it stands.
    Shelf named = shelfOf({missing + "a.pdf"});
    named.customName = QString();
    EXPECT_EQ(named.displayName(true), "a.pdf");
    named.customName = QStringLiteral(" ");
    EXPECT_EQ(named.displayName(false), " ");
}

TEST(Shelf, RecordRoundTripsAndOmitsAbsentFields)
{
    Shelf s = shelfOf({"/tmp/a.txt"});
    QByteArray bytes = json::toBytes(s);
    for (const char *key : {"customName", "closedAt", "frame", "dockEdge", "openSize"})
        EXPECT_FALSE(bytes.contains(key)) << key;
    Shelf back;
    ASSERT_TRUE(json::fromBytes(bytes, back));
    EXPECT_EQ(back, s);

    // Fills the optional fields so that a field lost on either the way out or the way back breaks
    // the equality. The decoded shelf must also hash alike.
    s.customName = QStringLiteral("Work");
    s.closedAt = kCreated.addDays(1);
    s.frame = CodableRect{10, 20, 300, 200};
    s.dockEdge = DockEdge::right;
    s.isRetracted = true;
    s.openSize = CodableRect{0, 0, 640, 480};
    s.sort = ShelfSort::kind;
    ASSERT_TRUE(json::fromBytes(json::toBytes(s), back));
    EXPECT_EQ(back, s);
    EXPECT_EQ(qHash(back), qHash(s));

    // Equality covers the frame down to one unit of x, and tells an empty custom name from none at
    // all, though neither is displayed.
    Shelf moved = s;
    moved.frame = CodableRect{11, 20, 300, 200};
    EXPECT_NE(moved, s);
    Shelf emptyName = s;
    emptyName.customName = QString();
    Shelf noName = s;
    noName.customName.reset();
    EXPECT_NE(emptyName, noName);
}

TEST(Shelf, DecodingNeedsTheRequiredKeysAndKnownRawValues)
{
    const QJsonObject good = json::encode(shelfOf({"/tmp/a.txt"})).toObject();
    Shelf out;
    // Colour may be absent and then decodes as unset, whereas an unknown colour below rejects the
    // whole record.
    QJsonObject noColor = good;
    noColor.remove("color");
    ASSERT_TRUE(json::decode(noColor, out));
    EXPECT_FALSE(out.color);

    const struct
    {
        const char *what;
        const char *key;
        QJsonValue value; // undefined removes the key
    } bad[] = {
        {"no keepInOwnSpace", "keepInOwnSpace", QJsonValue::Undefined},
        {"no isRetracted", "isRetracted", QJsonValue::Undefined},
        {"no items", "items", QJsonValue::Undefined},
        {"unknown colour", "color", "mauve"},
        {"unknown sort", "sort", "byColour"},
        {"unknown edge", "dockEdge", "top"},
        {"frame without height", "frame", QJsonObject{{"x", 1}, {"y", 2}, {"width", 3}}},
        {"a bad item", "items", QJsonArray{QJsonObject{{"id", "nope"}}}},
    };
    // Each case spoils its own copy of the good record, so a rejection has one cause. The good
    // record has no dockEdge or frame, so for those the insert adds a key instead of replacing
    // one.
    for (const auto &c : bad) {
        QJsonObject o = good;
        if (c.value.isUndefined())
            o.remove(c.key);
        else
            o.insert(c.key, c.value);
        EXPECT_FALSE(json::decode(o, out)) << c.what;
    }
}
