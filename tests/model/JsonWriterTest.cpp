/*
 * Holds the direct JSON writer to the output of the tree-based route: the same value goes through
 * both and the bytes must match. The values are picked from the edges of text, number, date and
 * URL formatting. Other tests cover what the byte comparison does not, namely the flag for numbers
 * JSON cannot express, and streaming to a device in chunks, including a device that refuses the
 * data.
 */
#include "model/AppSettings.h"
#include "model/Json.h"
#include "model/ShelfLibrary.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <limits>

using namespace pondry;

namespace {

// What the files were written as before values were written directly: Qt's own document
// writer over the encoded tree, with "/" escaped.
QByteArray reference(const QJsonValue &value)
{
    // A QJsonDocument has only an array or an object at its root. A scalar passed in here would
    // turn into an empty object, so callers must pass one of those two.
    const QJsonDocument doc = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    QByteArray bytes = doc.toJson(QJsonDocument::Indented);
    // A blanket replacement is enough because JSON's own punctuation has no slash; each one found
    // is inside a string.
    bytes.replace("/", "\\/");
    return bytes;
}

struct Numbers
{
    double real = 0;
    qint64 whole = 0;
    QList<double> reals;
    QMap<QString, QString> labels;
    std::optional<QDateTime> when;
    std::vector<QByteArray> blobs;

    static auto jsonFields()
    {
        using namespace json;
        return std::tuple{field("real", &Numbers::real), field("whole", &Numbers::whole),
                          field("reals", &Numbers::reals), field("labels", &Numbers::labels),
                          field("when", &Numbers::when, Presence::Optional),
                          field("blobs", &Numbers::blobs)};
    }
};

} // namespace

TEST(JsonWriter, WritesTheSameBytesAsTheDocumentWriter)
{
    // Mixes short escapes, control characters, multi-byte text, a surrogate pair and unpaired
    // halves. The halves are appended as QChar because a string literal cannot name a lone
    // surrogate.
    const QString tricky = QStringLiteral("a/b \"q\" \\ \t\n\r\b\f") + QChar(0x01) + QChar(0x7f)
                           + QStringLiteral("é€") + QChar(0xD83D) + QChar(0xDE00) // an emoji
                           + QChar(0xD800) + QStringLiteral("x") + QChar(0xDC00); // lone halves

    ShelfLibrary library;
    QList<ShelfItem> items;
    for (const QString &name : {QStringLiteral("plain.txt"), tricky, QStringLiteral("100% #1?.pdf")}) {
        ShelfItem item = ShelfItem::make(QUrl::fromLocalFile(QStringLiteral("/home/x/") + name));
        // The explicit length covers two bytes that are not valid UTF-8 plus three ASCII
        // characters.
        item.bookmark = QByteArray("\xff\xfe/+=", 5);
        item.groupName = tricky;
        items << item;
    }
    const QUuid id = library.newShelf(items, ShelfSort::kind);
    library.update(id, [](Shelf &s) {
        // Covers negative zero, a value at 1e16, a fraction with no exact binary form and 2^62.
        // The next line takes 2^53 and the double right after it, which is 2 larger because odd
        // integers can no longer be represented there.
        s.frame = CodableRect{-0.0, 1e16, 0.1, 4611686018427387904.0};
        s.openSize = CodableRect{9007199254740992.0, 9007199254740994.0, -2.5, 1e-7};
    });
    library.newShelf({}, ShelfSort::size);
    // A year below 1000 and a millisecond part both have to come out the same from the two routes.
    library.close(id, false, QDateTime(QDate(999, 1, 2), QTime(3, 4, 5, 678), Qt::UTC));
    EXPECT_EQ(json::toBytes(library), reference(json::encode(library)));
    EXPECT_EQ(json::toBytes(ShelfLibrary()), reference(json::encode(ShelfLibrary())));

    // A codec without a writer of its own goes through its tree.
    const AppSettings settings;
    EXPECT_EQ(json::toBytes(settings), reference(json::encode(settings)));

    Numbers n;
    n.real = 1e15;
    // The smallest qint64 has no positive counterpart in its type, so a writer that negates first
    // and then prints digits would overflow.
    n.whole = std::numeric_limits<qint64>::min();
    // The list runs from 5e-324, the smallest positive double, up to 1.5e300, with values on
    // either side of where number formatting tends to switch to an exponent.
    n.reals = {0, -0.0, 3, 1e15, 1e16, 123456789012345678.0, 1.5e300, 5e-324, 0.000001, 1e21, -7.25};
    n.labels = {{QStringLiteral("b/"), tricky}, {QStringLiteral("A"), QString()}, {QStringLiteral("é"), QStringLiteral("z")}};
    // This is 500 ms before the epoch, or -500 in milliseconds. Dividing by 1000 with truncation
    // toward zero would give 0 and move the time into 1970.
    n.when = QDateTime(QDate(1969, 12, 31), QTime(23, 59, 59, 500), Qt::UTC);
    n.blobs = {QByteArray(), QByteArray(300, '\xfb')};
    EXPECT_EQ(json::toBytes(n), reference(json::encode(n)));
    // 02:30 at an offset of -9000 s is 05:00 UTC, so the conversion adds two and a half hours.
    n.when = QDateTime(QDate(2024, 3, 31), QTime(2, 30), Qt::OffsetFromUTC, -9000);
    EXPECT_EQ(json::toBytes(n), reference(json::encode(n)));
    // The tree writer used for documents built by hand agrees as well.
    EXPECT_EQ(json::toDocument(json::encode(n)), reference(json::encode(n)));
}

TEST(JsonWriter, ReportsNumbersJsonCannotHold)
{
    Numbers n;
    EXPECT_TRUE(json::toDocumentOf(n).allFinite);
    // A NaN does not stop the encoding: null is written in its place and allFinite is the only
    // sign of it, so a caller has to check the flag.
    n.reals = {1, std::numeric_limits<double>::quiet_NaN()};
    const auto encoded = json::toDocumentOf(n);
    EXPECT_FALSE(encoded.allFinite);
    EXPECT_TRUE(encoded.bytes.contains("null"));
    // Emptied so that the infinity below is the only value that can clear the flag.
    n.reals.clear();
    n.real = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(json::toDocumentOf(n).allFinite);
}

TEST(JsonWriter, StreamsTheSameBytesInChunksAndReportsARefusedWrite)
{
    // Enough shelves that the document crosses several chunk boundaries.
    ShelfLibrary library;
    for (int s = 0; s < 60; ++s) {
        QList<ShelfItem> items;
        for (int i = 0; i < 20; ++i)
            items << ShelfItem::make(QUrl::fromLocalFile(QStringLiteral("/home/x/file %1-%2.txt").arg(s).arg(i)));
        library.newShelf(items, ShelfSort::kind);
    }
    const QByteArray whole = json::toBytes(library);
    // Guards the premise of the test: a document that fits in one chunk would not exercise the
    // boundaries.
    ASSERT_GT(whole.size(), 3 * json::Writer::chunkSize);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const auto streamed = json::writeDocument(library, buffer);
    EXPECT_TRUE(streamed.written);
    EXPECT_TRUE(streamed.allFinite);
    EXPECT_EQ(buffer.data(), whole);

    QBuffer closed; // never opened: every write is refused
    EXPECT_FALSE(json::writeDocument(library, closed).written);

    Numbers n;
    n.reals = {std::numeric_limits<double>::quiet_NaN()};
    QBuffer nan;
    // This device accepts the data, so the result reports a problem in the value and not in the
    // writing.
    nan.open(QIODevice::WriteOnly);
    EXPECT_FALSE(json::writeDocument(n, nan).allFinite);
}

TEST(JsonWriter, UrlsAreWrittenExactlyAsQUrlEncodesThem)
{
    QList<QUrl> urls;
    QString everyAscii;
    // Starts at 1, which leaves out NUL. Character c therefore sits at index c - 1, and mid(31)
    // below begins at 32, the space.
    for (int c = 1; c < 128; ++c)
        everyAscii += QChar(c);
    for (const QString &path :
         {QStringLiteral("/home/x/plain.txt"), QStringLiteral("/home/x/") + QString(everyAscii).remove(QLatin1Char('/')),
          // printable, without what QUrl keeps encoded even in its decoded path
          QStringLiteral("/home/x/") + QString(everyAscii).mid(31).remove(QRegularExpression(QStringLiteral("[/%`\\x7f]"))),
          QStringLiteral("/tmp/100% [draft] {v2} #1?.pdf"), QStringLiteral("/tmp/é € 日本語/ü.txt"),
          QStringLiteral("/tmp/") + QChar(0xD83D) + QChar(0xDE00) + QStringLiteral(".png"),
          QStringLiteral("/tmp/lone") + QChar(0xD800) + QStringLiteral("half"), QStringLiteral("/"),
          QStringLiteral("//server/share/file.txt")})
        urls << QUrl::fromLocalFile(path);
    // These do not come from plain local paths: they have an encoded slash, a query, a fragment, a
    // user and port, an upper-case scheme, a relative path, or nothing at all.
    urls << QUrl(QStringLiteral("file:///a%2Fb/c%20d")) << QUrl(QStringLiteral("file:///a?query#frag"))
         << QUrl(QStringLiteral("file://user@host:21/x")) << QUrl(QStringLiteral("FILE:///upper/scheme"))
         << QUrl(QStringLiteral("https://example.com/a b?q=1&r=é#top")) << QUrl(QStringLiteral("file:relative/x"))
         << QUrl();

    for (const QUrl &url : urls) {
        SCOPED_TRACE(url.toString().toStdString());
        // Both writers start out equal, so a difference in their buffers comes from the URL
        // encoding alone. The local name hides the helper function reference() within this loop.
        json::Writer fast, reference;
        fast.url(url);
        reference.ascii(url.toEncoded());
        EXPECT_EQ(fast.out, reference.out);
    }
}
