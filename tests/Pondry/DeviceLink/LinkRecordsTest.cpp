/*
 * Checks the plain data of the device link without a transport or event loop: wire messages, the
 * saved state, resource and file names, shortened device names and the order of send targets. The
 * tests pass literal input to the parsing, writing, cleaning and sorting functions and compare the
 * results with values worked out by hand. Several cases mark exact limits, so a change to a limit
 * or a separator has to be made here as well.
 */
#include "Pondry/DeviceLink/DirectLink.h"
#include "Pondry/DeviceLink/DirectLinkState.h"
#include "Pondry/DeviceLink/LinkMessage.h"
#include "Pondry/DeviceLink/ResourceName.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace pondry;

TEST(LinkMessageTest, ReadsByTheWireRules)
{
    // Unknown keys are ignored, "/" may arrive escaped, absent optionals stay absent.
    const auto batch = LinkMessage::fromBytes(
        R"({"t":"batch","batch":"1F0C9A2B","title":"A\/B","count":2,"future":{"x":1}})");
    // The lines below dereference the result, so a failed read has to end the test here.
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->t, "batch");
    EXPECT_EQ(batch->title, "A/B");
    // The field is optional, and an empty optional never equals 2, so this also proves that the
    // key was read.
    EXPECT_EQ(batch->count, 2);
    EXPECT_FALSE(batch->name);

    // A value of the wrong type, or no "t", makes the whole object unreadable.
    for (const char *bad : {R"({"t":"batch","batch":"1F0C9A2B","count":"2"})", R"({"t":"info","name":7})",
                            R"({"t":"batch","count":2.5})", R"({"batch":"1F0C9A2B"})", R"(["t"])", "not json",
                            R"({"t":"pair","peer":{"id":"X","name":"n"}})"})
        EXPECT_FALSE(LinkMessage::fromBytes(bad)) << bad;

    // "batch" without its id still reads; the engine then changes nothing.
    EXPECT_TRUE(LinkMessage::fromBytes(R"({"t":"batch","count":1})"));
}

TEST(LinkMessageTest, WritesCompactJsonWithoutAbsentKeys)
{
    LinkMessage info;
    info.t = "info";
    // A null string in a set optional still counts as present: the key is written with an empty
    // value, unlike a field that was never set.
    info.name = QString();
    info.kind = "mac";
    const QJsonObject written = QJsonDocument::fromJson(info.toBytes()).object();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical and says nothing
    // about the order of assignment.
    EXPECT_EQ(written.keys(), (QStringList{"kind", "name", "t"}));
    EXPECT_EQ(written.value("name").toString(), QString());
    EXPECT_FALSE(info.toBytes().contains('\n'));
    EXPECT_EQ(LinkMessage::fromBytes(info.toBytes()), info);
}

TEST(DirectLinkStateTest, ReadsLegacySecretsAndWritesNoneOfItsOwn)
{
    DirectLinkState state;
    ASSERT_TRUE(json::fromBytes(R"({"me":"11111111-2222-3333-4444-555555555555","trusted":[
        {"id":"A","name":"Office","kind":"mac","secret":"c2VjcmV0"},{"id":"B","name":"Phone","kind":"iphone"}]})",
                                state));
    ASSERT_EQ(state.trusted.size(), 2);
    EXPECT_EQ(state.trusted[0].secret, "c2VjcmV0");
    EXPECT_FALSE(state.trusted[1].secret);

    // Once the field is reset the key must vanish altogether; no id or name in this state contains
    // the word, so a plain text search is enough.
    state.trusted[0].secret.reset();
    EXPECT_FALSE(json::toBytes(state).contains("secret"));
    // "trusted" is required.
    EXPECT_FALSE(json::fromBytes(R"({"me":"X"})", state));
    // A fresh id is a UUID without braces: 32 hex digits and 4 hyphens make 36 characters, in
    // upper case, and a second call gives another one.
    const QString me = DirectLinkState::fresh().me;
    EXPECT_EQ(me.size(), 36);
    EXPECT_EQ(me, me.toUpper());
    EXPECT_NE(me, DirectLinkState::fresh().me);
}

TEST(ResourceNameTest, ParsesAsTheWireSplitsThem)
{
    struct Case
    {
        const char *name;
        std::optional<ResourceName> expected;
    };
    // The first two bars split the text and later ones belong to the name, so "B1|0|a|b.txt" gives
    // the name "a|b.txt". The index must be a whole number that fits its type, which rules out
    // "1e3" and the twenty nines. Parsing checks neither range nor id shape: -1 and "B1" both
    // pass, so callers must check these themselves.
    const Case cases[] = {
        {"1F0C9A2B|0|Report.pdf", ResourceName{"1F0C9A2B", 0, "Report.pdf"}},
        {"B1|0|a|b.txt", ResourceName{"B1", 0, "a|b.txt"}},
        {"B1|+3|f", ResourceName{"B1", 3, "f"}},
        {"B1|-1|f", ResourceName{"B1", -1, "f"}},
        {"B1|x|f.txt", std::nullopt},
        {"B1|f.txt", std::nullopt},
        {"B1||f.txt", std::nullopt},
        {"B1|0|", std::nullopt},
        {"B1|1e3|f", std::nullopt},
        {"B1|99999999999999999999|f", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ResourceName::parse(c.name), c.expected) << c.name;
    EXPECT_EQ((ResourceName{"1F0C9A2B", 1, "Photos.zip"}.toString()), "1F0C9A2B|1|Photos.zip");
}

TEST(ResourceNameTest, BatchIdsAreEightUpperCaseHexDigits)
{
    // The ids differ from call to call, so several are tried. The fixed shape leaves no room for
    // dots or slashes, which keeps an accepted id from acting as a path.
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(ResourceName::isBatchId(ResourceName::newBatchId()));
    for (const char *bad : {"..", "1f0c9a2b", "1F0C9A2", "1F0C9A2B0", "1F0C9A2G", "../../x", ""})
        EXPECT_FALSE(ResourceName::isBatchId(bad)) << bad;
}

TEST(ResourceNameTest, CleansFileNamesIntoOnesThatStayInTheirFolder)
{
    struct Case
    {
        QString name;
        qint64 index;
        QString expected;
    };
    // Separators, colons and control characters each become a hyphen. Names that are blank or
    // start with a dot are replaced by "File" and the index, so "../../etc/passwd" with index 1
    // gives "File1". In "x/../../y" the dots may stay, because without slashes they no longer lead
    // anywhere. The name with a zero character is joined from pieces, since a C string literal
    // would end there.
    const Case cases[] = {
        {"a/b:c.txt", 0, "a-b-c.txt"},
        {".hidden", 2, "File2"},
        {"..", 0, "File0"},
        {"", 4, "File4"},
        {"../../etc/passwd", 1, "File1"},
        {"x/../../y", 0, "x-..-..-y"},
        {"line\nbreak\r.txt", 0, "line-break-.txt"},
        {QString("\x1b[31mred"), 0, "-[31mred"},
        {QString("nul") + QChar(0) + "byte", 0, "nul-byte"},
        {"   ", 7, "File7"},
        {"Report.pdf", 0, "Report.pdf"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ResourceName::cleanFileName(c.name, c.index), c.expected) << c.name.toStdString();
    EXPECT_LE(ResourceName::cleanFileName(QString(300, 'x'), 0).toUtf8().size(), 255);

    // A long name is cut from its stem: the extension that says what opens it stays.
    const QString longName = QString(250, QChar(0x00E9)) + QStringLiteral(".pdf");
    // Each é takes two bytes in UTF-8, so the full name has 250 * 2 + 4 = 504. With 4 bytes kept
    // for ".pdf", 196 remain for the stem, which is 98 letters.
    const QString cut = ResourceName::cleanFileName(longName, 0);
    EXPECT_TRUE(cut.endsWith(QLatin1String(".pdf"))) << cut.toStdString();
    EXPECT_LE(cut.toUtf8().size(), 200);
    // The lower bound shows that no more is cut than needed, with room for a cut that must fall
    // between whole characters.
    EXPECT_GE(cut.toUtf8().size(), 198);
    EXPECT_TRUE(cut.startsWith(QString(90, QChar(0x00E9))));
    const QString noExtension = ResourceName::cleanFileName(QString(300, 'x'), 0);
    EXPECT_EQ(noExtension, QString(200, 'x'));
}

TEST(DirectLinkNameTest, CutsToSixtyCharactersAndSixtyThreeBytes)
{
    // Here the character limit decides: 60 letters of one byte each are still below 63 bytes.
    EXPECT_EQ(DirectLink::cutName(QString(70, 'a')), QString(60, 'a'));
    EXPECT_EQ(DirectLink::cutName(QString()), QString());
    // Two bytes each: 31 fit in 63 bytes.
    EXPECT_EQ(DirectLink::cutName(QString(60, QChar(0xE9))), QString(31, QChar(0xE9)));
    // A cluster is never split: "e" + combining acute stays whole.
    const QString cluster = QString("e") + QChar(0x0301);
    // Each cluster takes 1 + 2 = 3 bytes, so 21 of them fill the 63 bytes exactly, well before 60
    // characters are reached.
    const QString cut = DirectLink::cutName(cluster.repeated(40));
    EXPECT_EQ(cut, cluster.repeated(21));
    EXPECT_LE(cut.toUtf8().size(), 63);
}

TEST(SendTargetTest, SortsReachableFirstThenByScalarOrder)
{
    // "Alpha" would come before "beta" by name, but it is out of reach and so must end up last.
    QList<SendTarget> targets{{"1", "beta", "mac", true}, {"2", "Alpha", "mac", false}, {"3", "alpha", "mac", true}};
    sortSendTargets(targets);
    EXPECT_EQ(targets[0].id, "3");
    EXPECT_EQ(targets[1].id, "1");
    EXPECT_EQ(targets[2].id, "2");

    // U+FF21 sorts before U+1F600 by scalar, after it by UTF-16 unit; decomposed and composed
    // forms are equal and keep their order.
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    const QString composed = QString(QChar(0xE9));
    const QString decomposed = QString("e") + QChar(0x0301);
    // All four are out of reach, so the names alone decide. In UTF-16 the emoji starts with the
    // unit D83D, which is below FF21, so comparing units would put it before "b".
    QList<SendTarget> names{{"a", emoji, "mac", false}, {"b", QString(QChar(0xFF21)), "mac", false},
                            {"c", decomposed, "mac", false}, {"d", composed, "mac", false}};
    sortSendTargets(names);
    EXPECT_EQ(names[0].id, "c");
    EXPECT_EQ(names[1].id, "d");
    EXPECT_EQ(names[2].id, "b");
    EXPECT_EQ(names[3].id, "a");
    EXPECT_EQ(names[0].statusLabel(), "Not nearby");
}
