/*
 * Checks how one rule judges a file's name, extension, size or kind, how a watched folder combines
 * several rules into one answer, and how such a folder survives a trip through JSON. Most tests
 * build file facts in memory and hand tables of rows to one shared checker, which makes a rule
 * from each row and compares its verdict with the expected one. Only the last test creates real
 * files, to check how the facts are read from disk. The tests share no state, so they can run in
 * any order.
 */
#include "monitoring/FolderRule.h"
#include "monitoring/WatchedFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pondry;

namespace {

using C = FolderRule::Criterion;
using Op = FolderRule::Comparison;

// The extension is derived from the name, but the kind is not: file("Report.pdf") has the
// extension "pdf" and still the kind other, so a row about kinds must pass one.
FileFacts file(const QString &name, qint64 size = 0, FileKind kind = FileKind::other)
{
    return FileFacts(name, FileFacts::extensionOf(name), size, kind);
}

// Each call makes a fresh id, so no expectation built on this may depend on the id. The JSON test,
// which looks for ids in the text, sets its own.
FolderRule rule(C criterion, Op comparison, const QString &value)
{
    return FolderRule(QUuid::createUuid(), criterion, comparison, value);
}

// Rows fill this by position, so the order of the fields is part of every table. The last two are
// both bool, and swapping them in a row still compiles.
struct Case
{
    C criterion;
    Op comparison;
    QString value;
    FileFacts facts;
    bool caseSensitive;
    bool expected;
};

void expectCases(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        // EXPECT lets the remaining rows run after a failure. All rows fail at this same place in
        // the source, so the message has to spell out the row.
        EXPECT_EQ(rule(c.criterion, c.comparison, c.value).matches(c.facts, c.caseSensitive),
                  c.expected)
            << json::toString(c.criterion).toStdString() << " "
            << json::toString(c.comparison).toStdString() << " \"" << c.value.toStdString()
            << "\" on \"" << c.facts.name.toStdString() << "\" (" << c.facts.size
            << " bytes, case " << (c.caseSensitive ? "on" : "off") << ")";
    }
}

} // namespace

// The dot rows work on what is left of the rule's value: "." becomes empty and so equals the
// missing extension of README, while "..pdf" becomes ".pdf", which differs from "pdf".
TEST(FolderRule, FileNameAndExtensionComparisons)
{
    const FileFacts report = file(QStringLiteral("Report.pdf"));
    const FileFacts readme = file(QStringLiteral("README"));
    expectCases({
        // The whole last component is compared.
        {C::fileName, Op::equals, "report", file("report.pdf"), false, false},
        {C::fileName, Op::equals, "REPORT.PDF", report, false, true},
        {C::fileName, Op::equals, "REPORT.PDF", report, true, false},
        {C::fileName, Op::doesNotEqual, "Report.pdf", report, true, false},
        {C::fileName, Op::contains, "port", report, true, true},
        {C::fileName, Op::doesNotContain, "port", report, true, false},
        {C::fileName, Op::beginsWith, "rep", report, false, true},
        {C::fileName, Op::beginsWith, "rep", report, true, false},
        {C::fileName, Op::endsWith, ".pdf", report, true, true},
        // An empty text is found nowhere, yet is a prefix and suffix of everything.
        {C::fileName, Op::contains, "", report, false, false},
        {C::fileName, Op::doesNotContain, "", report, false, true},
        {C::fileName, Op::beginsWith, "", report, false, true},
        {C::fileName, Op::endsWith, "", report, false, true},
        // One leading dot is dropped from the rule's extension, and only one.
        {C::fileExtension, Op::equals, ".PDF", report, false, true},
        {C::fileExtension, Op::equals, ".PDF", report, true, false},
        {C::fileExtension, Op::equals, "pdf", report, true, true},
        {C::fileExtension, Op::equals, "..pdf", report, false, false},
        {C::fileExtension, Op::equals, "..pdf", file("a..pdf"), false, false},
        {C::fileExtension, Op::equals, ".", readme, false, true},
        {C::fileExtension, Op::equals, ".", report, false, false},
        {C::fileExtension, Op::equals, "gz", file("backup.tar.gz"), true, true},
        {C::fileExtension, Op::equals, "", file(".profile"), true, true},
        // Comparisons a text criterion does not offer never match.
        {C::fileName, Op::greaterThan, "a", report, false, false},
        {C::fileName, Op::lessThan, "z", report, false, false},
    });
}

TEST(FolderRule, TextComparesAsUnicodeCharacters)
{
    // The same visible text in two spellings: 12 UTF-16 units here and 15 in the decomposed form,
    // so comparing unit by unit would already fail on the length.
    const QString composed = QStringLiteral("Caf\u00e9 \u00c9t\u00e9.txt");   // Café Été.txt
    const QString decomposed = QStringLiteral("Cafe\u0301 E\u0301te\u0301.txt");
    // Composing leaves this q and its accent as two code points, so normalising alone cannot keep
    // a search for "q" from matching half a letter. The rows using it need a check of character
    // boundaries as well.
    const FileFacts q = file(QStringLiteral("q\u0301uote.md")); // q with an acute: no single code point
    expectCases({
        // A precomposed letter equals the letter followed by its combining mark.
        {C::fileName, Op::equals, decomposed, file(composed), true, true},
        {C::fileName, Op::contains, "E\u0301t", file(composed), true, true},
        // Case is folded beyond ASCII, and independently of the composition.
        {C::fileName, Op::contains, "caf\u00e9 \u00e9t\u00e9", file(decomposed), false, true},
        {C::fileName, Op::contains, "caf\u00e9 \u00e9t\u00e9", file(decomposed), true, false},
        {C::fileName, Op::equals, "\u03c3\u03bf\u03c6\u03af\u03b1.txt",
         file("\u03a3\u039f\u03a6\u038a\u0391.txt"), false, true},
        {C::fileName, Op::beginsWith, "\u00fcber", file("\u00dcBERSICHT.ods"), false, true},
        // Matches never split a letter from its combining mark.
        {C::fileName, Op::beginsWith, "q", q, true, false},
        {C::fileName, Op::beginsWith, "q\u0301", q, true, true},
        {C::fileName, Op::contains, "q", q, true, false},
        {C::fileName, Op::doesNotContain, "q", q, true, true},
        {C::fileName, Op::contains, "uote", q, true, true},
        {C::fileName, Op::endsWith, "\u0301uote.md", q, true, false},
        {C::fileName, Op::beginsWith, "Cafe", file(decomposed), true, false},
    });
}

TEST(FolderRule, SizeAndKindComparisons)
{
    // Two sizes one byte apart show that both bounds are strict: 1000000 is not bigger than
    // 1000000, but 1000001 is.
    const FileFacts exactly = file("movie.mp4", 1000000, FileKind::video);
    const FileFacts aByteMore = file("movie.mp4", 1000001, FileKind::video);
    const FileFacts folder = file("Photos", 8, FileKind::folder);
    // The two 19-digit values are the ends of the signed 64-bit range and must still be read; one
    // step beyond either end is among the bad values below. The kind rows with contains and
    // greaterThan expect a plain equality test, so "folder" matches and "fold" does not, whereas
    // size and text rules never match on a comparison they do not offer.
    std::vector<Case> cases{
        {C::fileSize, Op::greaterThan, "1000000", exactly, false, false},
        {C::fileSize, Op::greaterThan, "1000000", aByteMore, false, true},
        {C::fileSize, Op::lessThan, "1000001", exactly, false, true},
        {C::fileSize, Op::lessThan, "1000000", exactly, false, false},
        {C::fileSize, Op::greaterThan, "+999999", exactly, false, true},
        {C::fileSize, Op::greaterThan, "-1", file("empty", 0), false, true},
        {C::fileSize, Op::greaterThan, "-9223372036854775808", file("empty", 0), false, true},
        {C::fileSize, Op::lessThan, "9223372036854775807", exactly, false, true},
        // Comparisons a size rule does not offer never match.
        {C::fileSize, Op::equals, "1000000", exactly, false, false},
        {C::fileSize, Op::doesNotEqual, "5", exactly, false, false},
        // Kinds are lower-case raw values; case always counts.
        {C::kind, Op::equals, "image", file("a.png", 1, FileKind::image), false, true},
        {C::kind, Op::equals, "Image", file("a.png", 1, FileKind::image), false, false},
        {C::kind, Op::doesNotEqual, "image", folder, false, true},
        {C::kind, Op::doesNotEqual, "folder", folder, false, false},
        {C::kind, Op::contains, "folder", folder, false, true},
        {C::kind, Op::contains, "fold", folder, false, false},
        {C::kind, Op::greaterThan, "folder", folder, false, true},
    };
    // A value that is not a plain decimal number never matches, either way.
    for (const char *bad : {"1.5", " 100", "100 ", "100MB", "", "+", "-", "1e6", "0x10",
                            "9223372036854775808", "-9223372036854775809",
                            "\u0661\u0660\u0660" /* Arabic-Indic digits */}) {
        // Both directions are tried because a misread value shows on one side only. With size 0,
        // "100MB" read as 100 would make lessThan match, and a value below the range clamped to
        // the lowest number would make greaterThan match.
        cases.push_back({C::fileSize, Op::greaterThan, QString::fromUtf8(bad), file("x", 0), false, false});
        cases.push_back({C::fileSize, Op::lessThan, QString::fromUtf8(bad), file("x", 0), false, false});
    }
    expectCases(cases);
}

TEST(FolderRule, LabelsAndOfferedComparisons)
{
    QStringList criteria;
    // Ties each name used in JSON to its label. The name is what written records contain, so
    // changing it affects reading them back, while the label can change without touching them.
    for (C c : json::allCases<C>())
        criteria << json::toString(c) + "=" + FolderRule::label(c);
    EXPECT_EQ(criteria, (QStringList{"fileName=File name", "fileExtension=File extension",
                                     "fileSize=File size", "kind=Kind"}));
    QStringList comparisons;
    for (Op op : json::allCases<Op>())
        comparisons << FolderRule::label(op);
    EXPECT_EQ(comparisons, (QStringList{"Is", "Isn't", "Contains", "Doesn't contain",
                                        "Starts with", "Ends with", "Bigger than", "Smaller than"}));
    // List equality includes order, so these expectations fix the sequence in which comparisons
    // are offered as well as which ones.
    const QList<Op> text{Op::equals,         Op::doesNotEqual, Op::contains,
                         Op::doesNotContain, Op::beginsWith,   Op::endsWith};
    EXPECT_EQ(FolderRule::comparisons(C::fileName), text);
    EXPECT_EQ(FolderRule::comparisons(C::fileExtension), text);
    EXPECT_EQ(FolderRule::comparisons(C::fileSize), (QList<Op>{Op::greaterThan, Op::lessThan}));
    EXPECT_EQ(FolderRule::comparisons(C::kind), (QList<Op>{Op::equals, Op::doesNotEqual}));
    // Names are read back with exact case: "equals" is the stored form.
    EXPECT_FALSE(json::fromString<Op>(u"Equals"));
}

TEST(WatchedFolder, RulesCombineByMatchAll)
{
    WatchedFolder folder;
    folder.caseSensitive = false;
    const FileFacts pdf = file("Report.pdf", 10, FileKind::pdf);
    // With no rules, both modes must accept the file. "All of none" is true by itself, but "any of
    // none" would be false, so the second mode needs the empty list handled apart.
    for (bool all : {true, false}) {
        folder.matchAll = all;
        EXPECT_TRUE(folder.matches(pdf)) << "no rules, matchAll " << all;
    }
    // The first rule matches only because case is ignored, and the second fails because the kind
    // is pdf. One match out of two is enough for any, not for all.
    folder.rules = {rule(C::fileExtension, Op::equals, "PDF"), rule(C::kind, Op::equals, "image")};
    folder.matchAll = false;
    EXPECT_TRUE(folder.matches(pdf));
    folder.matchAll = true;
    EXPECT_FALSE(folder.matches(pdf));
    // 10 bytes is less than 11, so now both rules match.
    folder.rules[1] = rule(C::fileSize, Op::lessThan, "11");
    EXPECT_TRUE(folder.matches(pdf));
    // The record's case setting reaches every rule.
    folder.caseSensitive = true;
    // The size rule still matches, but "PDF" no longer equals "pdf", and with matchAll on one
    // failing rule rejects the file.
    EXPECT_FALSE(folder.matches(pdf));
}

TEST(WatchedFolder, DisplayNameIsTheLastComponent)
{
    // Trailing slashes are ignored however many there are, except that the root has nothing else
    // to show and stays "/".
    const std::pair<const char *, const char *> cases[] = {
        {"/home/al/Downloads", "Downloads"}, {"/home/al/Downloads/", "Downloads"},
        {"/home/al/Downloads//", "Downloads"}, {"/", "/"}, {"Inbox", "Inbox"}, {"", ""}};
    for (const auto &[path, name] : cases) {
        WatchedFolder folder;
        folder.path = QString::fromUtf8(path);
        EXPECT_EQ(folder.displayName(), QString::fromUtf8(name)) << path;
    }
}

TEST(WatchedFolder, JsonKeepsEveryFieldAndFailsOnMissingOnes)
{
    // The explicit 11 counts two control bytes and the nine of " bookmark". The space also ends
    // the \x02 escape, which would otherwise take the b as another hex digit.
    const WatchedFolder original(
        QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")),
        QStringLiteral("/home/al/Downloads"), QByteArray("\x01\x02 bookmark", 11), true,
        {FolderRule(QUuid::fromString(QStringLiteral("7C9E6679-7425-40DE-944B-E07FC1F90AE7")),
                    C::fileSize, Op::greaterThan, "1000000")},
        false, true, true, false, true, false);
    const QByteArray bytes = json::toBytes(QList<WatchedFolder>{original});
    const QString text = QString::fromUtf8(bytes);
    // Pins the written form, not just the round trip: ids in upper case without braces, unlike
    // QUuid's default text, the bookmark as Base64, and a size limit as quoted text.
    for (const char *key : {"\"id\": \"0F8FAD5B-D9CB-469F-A165-70867728950E\"",
                            "\"bookmark\": \"AQIgYm9va21hcms=\"", "\"criterion\": \"fileSize\"",
                            "\"comparison\": \"greaterThan\"", "\"value\": \"1000000\"",
                            "\"isScreenshotFolder\": false"})
        EXPECT_TRUE(text.contains(QLatin1String(key))) << key;
    QList<WatchedFolder> back;
    ASSERT_TRUE(json::fromBytes(bytes, back));
    // Must stop the test on failure, since front() on an empty list is undefined.
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back.front(), original);
    // Equal records must hash alike, or hashed containers would fail to find them.
    EXPECT_EQ(qHash(back.front()), qHash(original));

    // Holds the fields without the outer braces, so each check below can add its own rules and
    // bookmark.
    const QByteArray fields = R"("id": "0F8FAD5B-D9CB-469F-A165-70867728950E", "path": "/x",
        "enabled": true, "matchAll": true, "caseSensitive": false, "delayProcessing": false,
        "newShelfPerFile": false, "includeSubfolders": false, "isScreenshotFolder": false)";
    const QByteArray goodRule = R"({"id": "7C9E6679-7425-40DE-944B-E07FC1F90AE7",
        "criterion": "kind", "comparison": "equals", "value": "image"})";
    ASSERT_TRUE(json::fromBytes("[{" + fields + ", \"rules\": [" + goodRule + "]}]", back));
    // The list still held the record with a bookmark before this parse, so this also shows that no
    // old value is carried over. A missing bookmark and a null one both mean none.
    EXPECT_FALSE(back.front().bookmark);
    ASSERT_TRUE(json::fromBytes("[{" + fields + ", \"bookmark\": null, \"rules\": []}]", back));
    EXPECT_FALSE(back.front().bookmark);

    QString error;
    QByteArray withoutMatchAll = fields;
    // The text must match the fragment above to the letter; otherwise nothing is removed and the
    // parse succeeds.
    withoutMatchAll.replace("\"matchAll\": true,", "");
    EXPECT_FALSE(json::fromBytes("[{" + withoutMatchAll + ", \"rules\": []}]", back, &error));
    EXPECT_TRUE(error.contains("matchAll")) << error.toStdString();
    QByteArray badRule = goodRule;
    badRule.replace("\"kind\"", "\"color\"");
    // An unknown criterion fails the whole parse instead of dropping just that rule.
    EXPECT_FALSE(json::fromBytes("[{" + fields + ", \"rules\": [" + badRule + "]}]", back));
}

TEST(FileFacts, ReadsNameExtensionSizeAndKindFromDisk)
{
    QTemporaryDir dir;
    QDir root(dir.path());
    // A failed ASSERT in here leaves only the lambda, not the test. The file is closed when it
    // returns, so its full size is on disk before the facts are read.
    const auto write = [&](const QString &relative, qsizetype bytes) {
        QFile f(root.filePath(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'x'));
    };
    ASSERT_TRUE(root.mkpath("Photos/inner"));
    write("Photos/a.jpg", 3);
    write("Photos/inner/b.jpg", 5);
    write("backup.tar.gz", 7);
    write(".profile", 1);
    ASSERT_TRUE(root.mkdir("Tool.app"));

    // A folder's size is the sum of the files at every depth: 3 + 5 = 8 bytes.
    EXPECT_EQ(FileFacts::ofPath(root.filePath("Photos")),
              FileFacts("Photos", "", 8, FileKind::folder));
    EXPECT_EQ(FileFacts::ofPath(root.filePath("Photos") + "/"),
              FileFacts("Photos", "", 8, FileKind::folder));
    EXPECT_EQ(FileFacts::of(QUrl::fromLocalFile(root.filePath("backup.tar.gz"))),
              FileFacts("backup.tar.gz", "gz", 7, FileKind::archive));
    EXPECT_EQ(FileFacts::ofPath(root.filePath(".profile")).ext, "");
    // A directory too, but its name makes it an application with the extension "app", where Photos
    // is a folder with none.
    EXPECT_EQ(FileFacts::ofPath(root.filePath("Tool.app")),
              FileFacts("Tool.app", "app", 0, FileKind::application));
    // A path with nothing behind it still gives facts: name, extension and kind come from the
    // path, and the size is 0.
    EXPECT_EQ(FileFacts::ofPath(root.filePath("gone.txt")),
              FileFacts("gone.txt", "txt", 0, FileKind::text));
}
