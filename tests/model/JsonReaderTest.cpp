// The direct reader must never take a document differently from the tree decoder: where it
// reads a document at all, the value is the tree's, and where it gives up, fromBytes() still
// answers as the tree does.
#include "model/CodableRect.h"
#include "model/Json.h"
#include "model/ShelfLibrary.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

enum class Flavour { plain, spicy };

struct Sample
{
    QUuid id;
    QString name;
    qint64 count = 0;
    std::optional<QByteArray> blob;
    Flavour flavour = Flavour::plain;
    QDateTime when;
    bool keep = true;
    std::optional<double> ratio;

    bool operator==(const Sample &) const = default;

    static auto jsonFields()
    {
        using namespace pondry::json;
        return std::tuple{field("id", &Sample::id),
                          field("name", &Sample::name),
                          field("count", &Sample::count),
                          field("blob", &Sample::blob, Presence::Optional),
                          field("flavour", &Sample::flavour),
                          field("when", &Sample::when),
                          field("keep", &Sample::keep, Presence::Defaulted),
                          field("ratio", &Sample::ratio, Presence::Optional)};
    }
};

} // namespace

template <>
struct pondry::json::EnumTraits<Flavour>
{
    static constexpr std::array entries{std::pair{Flavour::plain, "plain"}, std::pair{Flavour::spicy, "spicy"}};
};

using namespace pondry;

namespace {

struct Outcome
{
    bool direct = false; // the reader took the document by itself
    bool decoded = false;
};

// Checks the reader against the tree on one document and says what happened.
template <class T>
Outcome compareWithTree(const QByteArray &document)
{
    T direct{}, tree{}, either{};
    const bool directOk = json::readBytes(document, direct);
    const auto parsed = json::parseDocument(document);
    const bool treeOk = parsed && json::decode(*parsed, tree);
    if (directOk) {
        EXPECT_TRUE(treeOk) << "the reader took what the tree refuses: " << document.constData();
        EXPECT_TRUE(direct == tree) << "the reader read differently: " << document.constData();
    }
    EXPECT_EQ(json::fromBytes(document, either), treeOk) << document.constData();
    if (treeOk)
        EXPECT_TRUE(either == tree) << document.constData();
    return {directOk, treeOk};
}

QByteArray sampleWith(const char *members)
{
    return QByteArray(R"({"id": "1B4E28BA-2FA1-11D2-883F-0016D3CCA427", "flavour": "spicy", )") + members + "}";
}

} // namespace

TEST(JsonReader, TakesWhatTheStoresWriteByItself)
{
    Sample s;
    s.id = QUuid::createUuid();
    s.name = QStringLiteral("Ärger / \"quoted\" \\ tab\t😀 \x01");
    s.count = -9007199254740993;
    s.blob = QByteArray("\x00\xff/+=", 5);
    s.flavour = Flavour::spicy;
    s.when = QDateTime(QDate(2024, 5, 1), QTime(9, 30, 0), Qt::UTC);
    s.keep = false;
    s.ratio = 0.1;
    const QByteArray bytes = json::toBytes(s);
    Sample back;
    ASSERT_TRUE(json::readBytes(bytes, back)) << bytes.constData();
    EXPECT_TRUE(back == s);
    EXPECT_TRUE(compareWithTree<Sample>(bytes).direct);

    ShelfLibrary library;
    library.newShelf({ShelfItem::make(QUrl::fromLocalFile(QStringLiteral("/tmp/a b/ré#sumé?.pdf"))),
                      ShelfItem::make(QUrl(QStringLiteral("https://example.com/x?y=1#z")))},
                     ShelfSort::kind);
    library.update(library.open.first().id, [](Shelf &shelf) {
        shelf.frame = CodableRect{10.5, -3, 320, 1e-7};
        shelf.customName = QStringLiteral("Mine");
    });
    library.close(library.open.first().id, false, QDateTime(QDate(2024, 5, 2), QTime(1, 2, 3), Qt::UTC));
    const QByteArray stored = json::toBytes(library);
    EXPECT_TRUE(compareWithTree<ShelfLibrary>(stored).direct);
}

TEST(JsonReader, EveryOtherSpellingDecodesAsTheTreeDecodesIt)
{
    struct Case
    {
        const char *members;
        bool decodes;
    };
    const Case cases[] = {
        {R"("name": "n", "count": 1, "when": "2024-05-01T09:30:00Z")", true},
        // Keys the reader leaves to the tree: escaped, or repeated.
        {R"("name": "n", "count": 1, "when": "2024-05-01T09:30:00Z", "\u0063ount": 2)", true},
        {R"("name": "n", "count": 1, "count": 2, "when": "2024-05-01T09:30:00Z")", true},
        // Members: missing, null, unknown and nested.
        {R"("name": "n", "when": "2024-05-01T09:30:00Z")", false},
        {R"("name": null, "count": 1, "when": "2024-05-01T09:30:00Z")", false},
        {R"("name": "n", "count": 1, "when": "2024-05-01T09:30:00Z", "keep": null, "blob": null)", true},
        {R"("name": "n", "count": 1, "when": "2024-05-01T09:30:00Z", "x": [{"y": [1, "\ud83d\ude00", null]}, {}])", true},
        {R"("name": "n", "count": 1, "when": "2024-05-01T09:30:00Z", "keep": "yes")", false},
        // Numbers.
        {R"("name": "n", "count": 1.0, "when": "2024-05-01T09:30:00Z")", true},
        {R"("name": "n", "count": 1e2, "when": "2024-05-01T09:30:00Z")", true},
        {R"("name": "n", "count": 1.5, "when": "2024-05-01T09:30:00Z")", false},
        {R"("name": "n", "count": -0, "when": "2024-05-01T09:30:00Z", "ratio": -0)", true},
        {R"("name": "n", "count": 9223372036854775807, "when": "2024-05-01T09:30:00Z")", true},
        {R"("name": "n", "count": 9223372036854775808, "when": "2024-05-01T09:30:00Z")", false},
        {R"("name": "n", "count": 1, "when": "2024-05-01T09:30:00Z", "ratio": 1e999)", false},
        {R"("name": "n", "count": 01, "when": "2024-05-01T09:30:00Z")", false},
        {R"("name": "n", "count": 1, "when": "2024-05-01T09:30:00Z", "ratio": 12345678901234567890123)", true},
        // Strings.
        {R"("name": "\u00e9\ud83d\ude00\n\/", "count": 1, "when": "2024-05-01T09:30:00Z")", true},
        {R"("name": "\ud800", "count": 1, "when": "2024-05-01T09:30:00Z")", true},
        // The tree takes an unknown escape and a raw tab; the reader leaves both to it.
        {R"("name": "\x", "count": 1, "when": "2024-05-01T09:30:00Z")", true},
        {"\"name\": \"\xc3\xa9\", \"count\": 1, \"when\": \"2024-05-01T09:30:00Z\"", true},
        {"\"name\": \"\xc3\", \"count\": 1, \"when\": \"2024-05-01T09:30:00Z\"", false},
        {"\"name\": \"\xed\xa0\x80\", \"count\": 1, \"when\": \"2024-05-01T09:30:00Z\"", false},
        {"\"name\": \"a\tb\", \"count\": 1, \"when\": \"2024-05-01T09:30:00Z\"", true},
        // Dates, Base64 and enumerations.
        {R"("name": "n", "count": 1, "when": "2024-05-01T11:30:00+02:00")", true},
        {R"("name": "n", "count": 1, "when": "2024-05-01T09:30:00")", true},
        {R"("name": "n", "count": 1, "when": "2024-02-30T09:30:00Z")", false},
        {R"("name": "n", "count": 1, "when": "2024-05-01T24:00:00Z")", true},
        {R"("name": "n", "count": 1, "when": "0000-05-01T09:30:00Z")", false},
        {R"("name": "n", "count": 1, "when": "2024-05-01T09:30:00Z", "blob": "AAEC\/w==")", true},
        {R"("name": "n", "count": 1, "when": "2024-05-01T09:30:00Z", "blob": "AA!C")", false},
        {R"("name": "n", "count": 1, "when": "2024-05-01T09:30:00Z", "flavour": "Spicy")", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.members);
        EXPECT_EQ(compareWithTree<Sample>(sampleWith(c.members)).decoded, c.decodes);
    }
}

// Strings and white space are scanned many bytes at a time: a byte that stops the scan reads
// the same wherever it falls in that block, and so does one at the very end of the document.
TEST(JsonReader, StringsAndSpaceReadTheSameWhereverTheirBytesFall)
{
    const QByteArray stops[] = {"\\\"", "\\\\", "\\u00e9", "\\ud83d\\ude00", "\xc3\xa9", "\xf0\x9f\x98\x80",
                                "\x01", "\t", "\xc3", "\x7f", " ",
                                // U+FEFF (found by fuzzing): at the string's start, after an
                                // escape, and twice; the reader dropped it where the tree keeps it.
                                "\xef\xbb\xbf", "\\n\xef\xbb\xbf", "\xef\xbb\xbf\xef\xbb\xbf"};
    for (const QByteArray &stop : stops) {
        for (int at = 0; at <= 40; ++at) {
            SCOPED_TRACE(QByteArray(stop.toHex() + " at " + QByteArray::number(at)).constData());
            const QByteArray name = QByteArray(at, 'a') + stop + QByteArray(40 - at, 'b');
            const QByteArray members = "\"name\": \"" + name + "\", \"count\": 1,\n" + QByteArray(at, ' ') +
                                       "\"when\": \"2024-05-01T09:30:00Z\"";
            compareWithTree<Sample>(sampleWith(members.constData()));
            // The string's last bytes are the document's: nothing follows for a scan to see.
            compareWithTree<QList<QString>>("[" + QByteArray(at, ' ') + "\"" + name);
            compareWithTree<QList<QString>>("[" + QByteArray(at, ' ') + "\"" + name + "\"" + QByteArray(at, '\n') + "]");
        }
    }
}

TEST(JsonReader, DocumentsThatAreNotJsonAreRefusedAsTheTreeRefusesThem)
{
    const QByteArray good = sampleWith(R"("name": "n", "count": 1, "when": "2024-05-01T09:30:00Z")");
    for (const QByteArray &document :
         {good + " x", good.chopped(1), good + "}", QByteArray("[") + good + ",]", QByteArray("\"text\""),
          QByteArray("\xef\xbb\xbf") + good, QByteArray(), QByteArray(600, '[') + QByteArray(600, ']')}) {
        SCOPED_TRACE(document.left(80).constData());
        compareWithTree<Sample>(document);
        compareWithTree<QList<Sample>>(document);
    }
    EXPECT_TRUE(compareWithTree<QList<Sample>>(QByteArray("[") + good + ", " + good + "]").direct);
    EXPECT_TRUE(compareWithTree<QList<Sample>>(QByteArray(" [ ] ")).direct);
}

TEST(JsonReader, FileUrlsComeOutEqualToTheParsedOnes)
{
    // The writer's own spellings are read without QUrl's parser; anything else goes through it.
    const QStringList paths{QStringLiteral("/"),
                            QStringLiteral("/home/someone/draft 1 final.pdf"),
                            QStringLiteral("/tmp/ré sumé/😀.txt"),
                            QStringLiteral("/tmp/a#b?c;d=e&f@g:h[i]j{k}l|m^n`o\\p\"q'r<s>t~u!v$w*x(y),z"),
                            QStringLiteral("/tmp/100%/x"),
                            QStringLiteral("/tmp/./../x/"),
                            QStringLiteral("/tmp/\t\x01")};
    QStringList texts;
    for (const QString &path : paths)
        texts.append(QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded()));
    texts << QStringLiteral("file:///a%7Eb") << QStringLiteral("file:///a%c3%a9") << QStringLiteral("file:///a%C3")
          << QStringLiteral("file:////host/share") << QStringLiteral("file://host/x")
          << QStringLiteral("file:///a%2") << QStringLiteral("file:///a%2F") << QStringLiteral("https://x.org/a b");
    for (const QString &text : texts) {
        SCOPED_TRACE(qPrintable(text));
        const QUrl parsed(text, QUrl::StrictMode);
        QByteArray document = "[\"";
        document += text.toUtf8().replace("\\", "\\\\").replace("\"", "\\\"").replace("\t", "\\t").replace("\x01", "\\u0001");
        document += "\"]";
        QList<QUrl> read;
        if (json::readBytes(document, read)) {
            ASSERT_EQ(read.size(), 1);
            EXPECT_EQ(read[0], parsed);
            EXPECT_EQ(read[0].toEncoded(), parsed.toEncoded());
            EXPECT_EQ(read[0].toLocalFile(), parsed.toLocalFile());
            EXPECT_EQ(read[0].fileName(), parsed.fileName());
            EXPECT_EQ(read[0].host(), parsed.host());
        }
        compareWithTree<QList<QUrl>>(document);
    }
}

// A name starting with U+FEFF lost it at every save and load (both readers drop a byte-order
// mark that starts an unescaped string), and a file whose name holds a noncharacter read back
// as another path, with U+FFFD in its place, so its item showed as missing.
TEST(JsonReader, NamesAndFilePathsReadBackAsTheyWereSaved)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString plane1 = QString::fromUcs4(U"\U0001FFFE", 1);
    QStringList paths;
    for (const QString &name : {QStringLiteral("a\uFFFFb.txt"), QStringLiteral("a\uFDD0b.txt"), QString("a" + plane1 + "b.txt"),
                                // escaped by QUrl besides: the writer used to leave this one to toEncoded()
                                QString("100% " + plane1 + ".txt"), QStringLiteral("\uFEFFmarked.txt")}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(file.fileName());
        paths << file.fileName();
    }
    const QString mark = QStringLiteral("\uFEFF");
    QList<ShelfItem> items;
    for (const QString &path : paths) {
        ShelfItem item = ShelfItem::make(QUrl::fromLocalFile(path));
        item.groupName = QString(mark + "Group");
        items << item;
    }
    // Enough shelves that the library's list is read in parts on several threads too.
    ShelfLibrary small, large;
    small.newShelf(items, ShelfSort::dateAdded);
    for (int s = 0; s < 1100; ++s)
        large.newShelf(items, ShelfSort::dateAdded);
    for (ShelfLibrary *library : {&small, &large}) {
        for (Shelf &shelf : library->open)
            shelf.customName = QString(mark + "Shelf " + mark);
    }

    for (const ShelfLibrary &library : {small, large}) {
        const QByteArray stored = json::toBytes(library);
        EXPECT_EQ(json::toDocument(json::encode(library)), stored) << "the tree's encoder writes the same";
        ShelfLibrary direct, tree;
        ASSERT_TRUE(json::readBytes(stored, direct));
        const auto parsed = json::parseDocument(stored);
        ASSERT_TRUE(parsed && json::decode(*parsed, tree));
        for (const auto &[reader, back] : {std::pair{"direct", &direct}, std::pair{"tree", &tree}}) {
            SCOPED_TRACE(reader);
            EXPECT_TRUE(*back == library);
            ASSERT_EQ(back->open.size(), library.open.size());
            for (const Shelf &shelf : back->open) {
                EXPECT_EQ(shelf.customName, QString(mark + "Shelf " + mark));
                ASSERT_EQ(shelf.items.size(), paths.size());
                for (qsizetype i = 0; i < paths.size(); ++i) {
                    const QString path = shelf.items[i].url.toLocalFile();
                    EXPECT_EQ(path, paths[i]);
                    EXPECT_TRUE(QFileInfo::exists(path)) << qPrintable(path);
                    EXPECT_EQ(shelf.items[i].groupName, QString(mark + "Group"));
                }
            }
        }
    }
}

// Long lists of objects are read in parts on several threads: the value is the one read in
// turn, and an element anywhere in them that the reader cannot take, or that nothing can,
// answers for the whole list as it would alone.
TEST(JsonReader, LongListsReadInPartsAsInTurn)
{
    QList<Sample> samples;
    for (int i = 0; i < 3000; ++i) {
        Sample s;
        s.id = QUuid::createUuid();
        s.name = QStringLiteral("sample %1 ✓").arg(i);
        s.count = i;
        if (i % 7 == 0)
            s.blob = QByteArray::number(i);
        s.flavour = i % 2 ? Flavour::spicy : Flavour::plain;
        s.when = QDateTime(QDate(2024, 5, 1), QTime(9, 0, 0), Qt::UTC).addSecs(i);
        samples.append(s);
    }
    const QByteArray stored = json::toBytes(samples);
    QList<Sample> back;
    ASSERT_TRUE(json::readBytes(stored, back));
    EXPECT_TRUE(back == samples);

    // The last element's name, far into the part read on other threads.
    const qsizetype at = stored.lastIndexOf("\"name\"");
    struct Case
    {
        const char *what;
        QByteArray document;
        bool direct, decodes;
    };
    const Case cases[] = {
        {"an escaped key the tree reads", QByteArray(stored).replace(at, 6, "\"\\u006eame\""), false, true},
        {"a name that is no string", QByteArray(stored).replace(at, 6, "\"name\": 5, \"x\""), false, false},
        {"a member the list does not close", QByteArray(stored).insert(at, "\"open\": ["), false, false},
        {"a cut document", stored.left(stored.size() - 40), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = compareWithTree<QList<Sample>>(c.document);
        EXPECT_EQ(outcome.direct, c.direct);
        EXPECT_EQ(outcome.decoded, c.decodes);
    }

    // Lists within a long list stay on the thread that reads their element.
    ShelfLibrary library;
    QList<ShelfItem> items;
    for (int i = 0; i < 1500; ++i)
        items.append(ShelfItem::make(QUrl::fromLocalFile(QStringLiteral("/home/someone/file %1.txt").arg(i))));
    for (int s = 0; s < 1100; ++s)
        library.newShelf(s == 0 ? items : items.mid(s % 20, 2), ShelfSort::dateAdded);
    EXPECT_TRUE(compareWithTree<ShelfLibrary>(json::toBytes(library)).direct);

    // A short list of heavy elements (a few hundred shelves of many items) is read in parts
    // too, and an element the reader cannot take late in it still answers for the whole.
    ShelfLibrary heavy;
    for (int s = 0; s < 300; ++s)
        heavy.newShelf(items.mid(s, 20), ShelfSort::dateAdded);
    const QByteArray heavyBytes = json::toBytes(heavy);
    ShelfLibrary heavyBack;
    ASSERT_TRUE(json::readBytes(heavyBytes, heavyBack));
    EXPECT_TRUE(heavyBack == heavy);
    const qsizetype lastName = heavyBytes.lastIndexOf("\"isPinned\"");
    ASSERT_GT(lastName, 0);
    EXPECT_FALSE(compareWithTree<ShelfLibrary>(QByteArray(heavyBytes).replace(lastName, 10, "\"is\\u0050inned\"")).direct);
    EXPECT_FALSE(compareWithTree<ShelfLibrary>(QByteArray(heavyBytes).replace(lastName, 10, "\"isPinned\": 1, \"x\"")).decoded);
}

// A heavy list is cut into runs by its layout alone and the runs read side by side. The layout
// only guesses: lines that look like an element's start or the list's end inside an element,
// or a list that does not end on a line of its own, must still give the value read in turn, and
// an element that cannot be read late in the list still answers for the whole document.
TEST(JsonReader, HeavyListsCutByTheirLayoutReadAsInTurn)
{
    QList<ShelfItem> items;
    for (int i = 0; i < 40; ++i)
        items.append(ShelfItem::make(QUrl::fromLocalFile(QStringLiteral("/home/someone/Client %1/draft.pdf").arg(i))));
    ShelfLibrary library;
    for (int s = 0; s < 900; ++s)
        library.newShelf(items.mid(s % 20, 20), ShelfSort::dateAdded);
    for (int s = 0; s < 300; ++s)
        library.close(library.open.first().id, false, QDateTime(QDate(2024, 5, 1), QTime(9, 0, 0), Qt::UTC));
    const QByteArray stored = json::toBytes(library);

    // Writer's layout is cut at the starts of shelves, each cut the comma before one.
    const qsizetype open = stored.indexOf("\"open\": [");
    const qsizetype second = stored.indexOf("\n        },", open) + 10;
    ASSERT_EQ(stored.at(second), ',');
    json::Reader reader(stored.constData() + second, stored.constData() + stored.size());
    const std::vector<const char *> cuts = reader.guessCuts(64 * 1024, 4);
    ASSERT_EQ(cuts.size(), 3u);
    for (const char *cut : cuts)
        EXPECT_TRUE(QByteArrayView(cut, 20) == QByteArrayView(",\n        {\n        ")) << QByteArray(cut, 40).constData();

    const auto replacedAll = [&](const char *from, const char *to) { return QByteArray(stored).replace(from, to); };
    QByteArray earlyEnd = stored;
    const qsizetype itemsEnd = earlyEnd.indexOf("\n            ]", open + earlyEnd.size() / 8);
    earlyEnd.replace(itemsEnd, 14, "\n    ]");
    QByteArray noLineEnd = stored;
    noLineEnd.replace(noLineEnd.indexOf("\n    ],"), 7, "],");
    QByteArray lateDamage = stored;
    lateDamage.replace(lateDamage.lastIndexOf("\"origin\": \"file\""), 16, "\"origin\": \"nowhere\"");
    struct Case
    {
        const char *what;
        QByteArray document;
        bool decodes;
    };
    const Case cases[] = {
        {"as written", stored, true},
        {"items laid out as shelves", replacedAll("\n                {", "\n        {"), true},
        {"a line like the list's end inside a shelf", earlyEnd, true},
        {"a list that does not end on a line of its own", noLineEnd, true},
        {"an item that names no origin in the last shelf", lateDamage, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = compareWithTree<ShelfLibrary>(c.document);
        EXPECT_EQ(outcome.decoded, c.decodes);
        EXPECT_EQ(outcome.direct, c.decodes);
        if (c.decodes) {
            ShelfLibrary back;
            ASSERT_TRUE(json::readBytes(c.document, back));
            EXPECT_TRUE(back == library);
        }
    }
}

// The writer's file URLs, UUIDs and dates are read by hand; whatever the hand-made reading
// gives must be exactly what QUrl's, QUuid's and QDateTime's own parsers give, and whatever it
// does not take goes to them.
TEST(JsonReader, HandReadUrlsUuidsAndDatesMatchTheGeneralParsers)
{
    QStringList paths{QStringLiteral("/"), QStringLiteral("/home/someone/draft 1 final.pdf"),
                      QStringLiteral("/tmp/ré sumé/😀.txt"), QStringLiteral("/tmp/100%/x"),
                      QStringLiteral("/tmp/[x]/y"), QStringLiteral("/tmp/a\\b"), QStringLiteral("/tmp/./../x/"),
                      QStringLiteral("/tmp/\u00ff\u0100\u07ff\u0800\uffff"), QStringLiteral("/a b/c+d/e%20f"),
                      QStringLiteral("/x\uFDD0\uFDEF\uFDF0\uFFFE\uFFFD"),
                      QStringLiteral("/x") + QString::fromUcs4(U"\U0001FFFF\U0010FFFF\U0010FFFD", 3)};
    for (int c = 1; c < 128; ++c)
        paths << QStringLiteral("/a") + QChar(c) + QStringLiteral("b/") + QChar(c);
    QStringList texts;
    // The path of each text made from one that holds a noncharacter: the parsed URL keeps it
    // escaped and its toLocalFile() names another file; the hand-made one names this path.
    QMap<QString, QString> noncharacterPaths;
    for (const QString &path : paths) {
        texts << QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded());
        const QList<uint> codes = path.toUcs4();
        if (std::any_of(codes.cbegin(), codes.cend(), [](uint c) { return QChar::isNonCharacter(c); }))
            noncharacterPaths.insert(texts.last(), path);
    }
    texts << QStringLiteral("file:///a%7Eb") << QStringLiteral("file:///a%7eb") << QStringLiteral("file:///a%c3%a9")
          << QStringLiteral("file:///a%C3") << QStringLiteral("file:///a%C3%28") << QStringLiteral("file:///a%ED%A0%80")
          << QStringLiteral("file:///a%25") << QStringLiteral("file:///a%2") << QStringLiteral("file:///a%")
          << QStringLiteral("file:///a%5Bb%5D") << QStringLiteral("file:///a%5Cb") << QStringLiteral("file:///a%00b")
          << QStringLiteral("file:///") << QStringLiteral("file://") << QStringLiteral("file:////host/share")
          << QStringLiteral("file://host/x") << QStringLiteral("FILE:///x") << QStringLiteral("file:///é")
          << QStringLiteral("https://x.org/a b");
    for (const QString &text : texts) {
        SCOPED_TRACE(qPrintable(text));
        const QUrl parsed(text, QUrl::StrictMode);
        for (const auto &fast : {json::Codec<QUrl>::canonicalFileUrl(QStringView(text)),
                                 text.toLatin1() == text.toUtf8()
                                     ? json::Codec<QUrl>::canonicalFileUrl(QByteArrayView(text.toLatin1()))
                                     : std::nullopt}) {
            if (!fast)
                continue;
            if (noncharacterPaths.contains(text)) {
                EXPECT_EQ(*fast, QUrl::fromLocalFile(noncharacterPaths.value(text)));
                EXPECT_EQ(fast->toLocalFile(), noncharacterPaths.value(text));
                continue;
            }
            EXPECT_EQ(*fast, parsed);
            EXPECT_EQ(fast->toEncoded(), parsed.toEncoded());
            EXPECT_EQ(fast->toString(), parsed.toString());
            EXPECT_EQ(fast->path(), parsed.path());
            EXPECT_EQ(fast->toLocalFile(), parsed.toLocalFile());
            EXPECT_EQ(fast->host(), parsed.host());
            EXPECT_EQ(fast->adjusted(QUrl::RemoveFilename), parsed.adjusted(QUrl::RemoveFilename));
        }
        // As the writer spells it ("\/"), plainly, and with a letter and a "%" as "\u" escapes.
        const QByteArray quoted =
            text.toUtf8().replace("\\", "\\\\").replace("\"", "\\\"").replace("\t", "\\t").replace("\x01", "\\u0001");
        for (const QByteArray &spelling : {QByteArray(quoted).replace("/", "\\/"), quoted,
                                           QByteArray(quoted).replace("e", "\\u0065").replace("%", "\\u0025")})
            compareWithTree<QList<QUrl>>("[\"" + spelling + "\"]");
    }
    // The writer's own URLs all take the hand-made path.
    for (const QString &path : {QStringLiteral("/home/someone/draft 1 final.pdf"), QStringLiteral("/tmp/ré sumé/😀.txt")})
        EXPECT_TRUE(json::Codec<QUrl>::canonicalFileUrl(QByteArrayView(QUrl::fromLocalFile(path).toEncoded())));

    const char *uuids[] = {"1B4E28BA-2FA1-11D2-883F-0016D3CCA427", "1b4e28ba-2fa1-11d2-883f-0016d3cca427",
                           "1b4E28bA-2Fa1-11d2-883F-0016d3CCA427", "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF",
                           "00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000001",
                           "{1B4E28BA-2FA1-11D2-883F-0016D3CCA427}", "1B4E28BA2FA111D2883F0016D3CCA427",
                           "1B4E28BA-2FA1-11D2-883F-0016D3CCA42", "1B4E28BA-2FA1-11D2-883F-0016D3CCA4270",
                           "1B4E28BA-2FA1-11D2-883F_0016D3CCA427", "1B4E28BA-2FA1-11D2-883F-0016D3CCA42G",
                           "1B4E28BA-2FA1-11D2-883F-0016D3CCA4 7", "1B4E28B--2FA1-11D2-883F-0016D3CCA427",
                           "+B4E28BA-2FA1-11D2-883F-0016D3CCA427", "1B4E28BA-2FA1-11D2-883F-0016D3CCA4\xc3\xa9"};
    for (const char *text : uuids) {
        SCOPED_TRACE(text);
        QUuid general;
        QString error;
        const bool parsed = json::Codec<QUuid>::parse(QLatin1StringView(text), general, error);
        const auto fast = json::Codec<QUuid>::canonicalUuid(QByteArrayView(text));
        if (fast)
            EXPECT_TRUE(parsed && *fast == general);
        else if (qstrlen(text) == 36 && text[8] == '-' && parsed)
            ADD_FAILURE() << "a hyphenated UUID was left to the general parser";
        const QByteArray quoted = QByteArray(text).replace("\\", "\\\\");
        compareWithTree<QList<QUuid>>("[\"" + quoted + "\"]");
        compareWithTree<QList<QUuid>>("[\"" + QByteArray(quoted).replace("A", "\\u0041").replace("-", "\\u002d") + "\"]");
    }

    const char *dates[] = {"2024-05-01T09:30:00Z", "2024-05-01T09:30:00.123Z", "2024-05-01T09:30:00,5Z",
                           "2024-05-01T09:30:00+02:00", "2024-05-01T09:30:00-0130", "2024-05-01T09:30:00",
                           "2024-05-01T09:30Z", "2024-05-01", "2024-05-01T09:30:00z", "2024-05-01 09:30:00Z",
                           "2024-02-29T23:59:59Z", "2023-02-29T00:00:00Z", "2024-05-01T24:00:00Z",
                           "2024-05-01T23:59:60Z", "0000-01-01T00:00:00Z", "0001-01-01T00:00:00Z",
                           "9999-12-31T23:59:59Z", "2024-5-01T09:30:00Z", "2024-05-01T09:30:0xZ", ""};
    for (const char *text : dates) {
        SCOPED_TRACE(text);
        compareWithTree<QList<QDateTime>>(QByteArray("[\"") + text + "\"]");
        compareWithTree<QList<QDateTime>>(QByteArray("[\"") + QByteArray(text).replace("-", "\\u002d") + "\"]");
    }
}
