/*
 * Follows a share from command-line words to the URL handed to Pondry. ShareArguments::parse sorts
 * the words, and standard input when asked for, into SharedThing values;
 * ShareHandOff::forwardSharedItems writes links, images and texts as files in a share folder and
 * passes existing files through by path. HandOffUrl::build then puts the resulting paths into one
 * encoded URL. The tests check each step on its own, inside temporary folders, and the last one
 * covers how the data folder is chosen from the environment.
 */
#include "HandOffUrl.h"
#include "ShareArguments.h"
#include "ShareFolder.h"
#include "ShareHandOff.h"
#include "Webloc.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace pondry;

namespace pondry {
// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace of
// SharedThing. With it a failed list comparison shows kinds and contents instead of raw object
// bytes.
void PrintTo(const SharedThing &thing, std::ostream *out)
{
    // Indexed by the numeric value of SharedThing::Kind, so the words must stay in the order of
    // the enumerators, and a new kind needs its word here or the lookup reads past the end.
    static const char *kinds[] = {"file", "link", "image", "text"};
    *out << kinds[int(thing.kind)] << ' '
         << (thing.kind == SharedThing::Kind::file   ? thing.path.toStdString()
             : thing.kind == SharedThing::Kind::link ? thing.link.toString().toStdString()
                                                     : thing.bytes.toStdString());
}
} // namespace pondry

namespace {

// Mode 0700: a folder needs the execute bit for its owner to reach what is inside.
const auto ownerOnlyFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
// Mode 0600, for the files written into a share folder.
const auto ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The owner, group and other bits, without Qt's "user" copies of the owner's.
QFileDevice::Permissions mode(const QString &path)
{
    // A 0600 file looked at by its owner also reports ReadUser and WriteUser; left in, they would
    // make the result differ from ownerOnlyFile.
    return QFileInfo(path).permissions()
           & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

// Parses against a temporary folder standing as the working directory, so a relative name such as
// "a.txt" resolves to path("a.txt"). GoogleTest builds a new fixture for each test, so files and
// counter start afresh.
class ShareArgumentsTest : public ::testing::Test
{
protected:
    ShareArgumentsTest()
    {
        // Names chosen to trip a parser: spaces, characters that mean something in a URL (&, #, +,
        // %), letters outside ASCII, and a leading dash that looks like an option.
        for (const char *name : {"a.txt", "b c.pdf", "R&D #1 + 100%.txt", "Ünïcødé 文件.md", "-dash"})
            touch(QString::fromUtf8(name));
        QDir(m_dir.path()).mkdir(QStringLiteral("folder"));
    }

    // ASSERT_TRUE returns from the enclosing function, which must therefore return void. A failure
    // is recorded but ends only this helper, not the constructor that called it.
    void touch(const QString &name) const
    {
        QFile file(m_dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }

    // Standard input is passed as a callback rather than as bytes, which lets a test see whether
    // and how often the parser asks for it.
    ShareArguments parse(const QStringList &arguments, const QByteArray &input = {})
    {
        // Reset on each call, so the counter speaks of the latest parse alone.
        m_inputReads = 0;
        return ShareArguments::parse(arguments, m_dir.path(), [this, input] {
            ++m_inputReads;
            return input;
        });
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    int m_inputReads = 0;
};

// Each row has to parse without a problem or a usage error; arguments that fail belong in the next
// test.
TEST_F(ShareArgumentsTest, EachArgumentIsClassifiedInOrder)
{
    struct Case
    {
        QStringList arguments;
        QByteArray input;
        QList<SharedThing> things;
    };
    // Expected paths are in their plain absolute form: "folder/" comes back as path("folder"),
    // without its trailing slash.
    const Case cases[] = {
        // Existing paths, relative or absolute, whatever characters they hold, are files.
        {{"a.txt", "b c.pdf"}, {}, {SharedThing::file(path("a.txt")), SharedThing::file(path("b c.pdf"))}},
        {{path("R&D #1 + 100%.txt"), "Ünïcødé 文件.md", "folder/"},
         {},
         {SharedThing::file(path("R&D #1 + 100%.txt")), SharedThing::file(path("Ünïcødé 文件.md")),
          SharedThing::file(path("folder"))}},
        // A file URL naming an existing file is that file.
        {{QUrl::fromLocalFile(path("b c.pdf")).toString()}, {}, {SharedThing::file(path("b c.pdf"))}},
        // Absolute URLs with and without a host are links.
        {{"https://example.com/a?b=c#d", "mailto:someone@example.com"},
         {},
         {SharedThing::linkTo(QUrl("https://example.com/a?b=c#d")), SharedThing::linkTo(QUrl("mailto:someone@example.com"))}},
        // An existing path wins over the URL reading of the same text.
        {{"--", "-dash"}, {}, {SharedThing::file(path("-dash"))}},
        {{"--image", "-"}, "\x89PNG\r\n\x1a\n", {SharedThing::image("\x89PNG\r\n\x1a\n")}},
        {{"--text", "hello & goodbye"}, {}, {SharedThing::text("hello & goodbye")}},
        {{"--text", "-"}, "hello\n", {SharedThing::text("hello\n")}},
        // Standard input: one absolute URL is a link, anything else text.
        {{"-"}, "  https://example.org/x  \n", {SharedThing::linkTo(QUrl("https://example.org/x"))}},
        {{"-"}, "see https://example.org/x\n", {SharedThing::text("see https://example.org/x\n")}},
        {{"-"}, "not a url\n", {SharedThing::text("not a url\n")}},
        {{"-"}, "/etc/passwd\n", {SharedThing::text("/etc/passwd\n")}},
    };
    for (const Case &c : cases) {
        const ShareArguments parsed = parse(c.arguments, c.input);
        // The lists are compared whole, so order and count matter as well as content. The joined
        // arguments name the row that failed, and EXPECT lets the remaining rows run.
        EXPECT_EQ(parsed.things, c.things) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(parsed.problems.isEmpty()) << parsed.problems.join('\n').toStdString();
        EXPECT_TRUE(parsed.usageError.isEmpty()) << parsed.usageError.toStdString();
    }
}

TEST_F(ShareArgumentsTest, WhatCannotBeSharedIsNamedAndTheRestGoes)
{
    // Five words make four items, since "--image" takes "nope.png" as its value. One item exists
    // and is shared; the other three each give a problem, in argument order.
    const ShareArguments parsed = parse({"missing.txt", "a.txt", "file:///no/such/file", "--image", "nope.png"});
    EXPECT_EQ(parsed.things, QList<SharedThing>{SharedThing::file(path("a.txt"))});
    // Stops the test here on a wrong count, because the lines below index the list.
    ASSERT_EQ(parsed.problems.size(), 3);
    EXPECT_TRUE(parsed.problems[0].contains("missing.txt"));
    EXPECT_TRUE(parsed.problems[1].contains("/no/such/file"));
    EXPECT_TRUE(parsed.problems[2].contains("nope.png"));

    // An unknown option and an option without its value are errors of usage, kept apart from the
    // problems of single items.
    EXPECT_FALSE(parse({"--frobnicate"}).usageError.isEmpty());
    EXPECT_FALSE(parse({"--text"}).usageError.isEmpty());
    // Standard input is read once; a second "-" would quietly share nothing.
    const ShareArguments twice = parse({"-", "--text", "-"}, "x");
    EXPECT_FALSE(twice.usageError.isEmpty());
    // One read for two "-" shows that the second was turned down without asking for input again.
    EXPECT_EQ(m_inputReads, 1);
    // Help is recognised even after an ordinary file argument.
    EXPECT_TRUE(parse({"a.txt", "--help"}).help);
}

class ShareHandOffTest : public ::testing::Test
{
protected:
    QString root() const { return m_root.path(); }
    // An unreadable file and an empty one both give empty bytes; the tests compare with non-empty
    // content, so either one fails them.
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_root;
};

// The one dictionary of a .webloc, read back as a property-list reader would.
std::optional<QString> weblocURL(const QByteArray &bytes)
{
    // The names of the open elements are kept as a stack, and an element counts only at its exact
    // place, plist/dict/key or plist/dict/string. The latest key decides whether the string after
    // it is the URL.
    QXmlStreamReader xml(bytes);
    QStringList path;
    QString key;
    std::optional<QString> url;
    int keys = 0;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            path.append(xml.name().toString());
            if (path == QStringList{"plist"} && xml.attributes().value("version") != QLatin1String("1.0"))
                return std::nullopt;
            if (path == QStringList{"plist", "dict", "key"}) {
                key = xml.readElementText();
                // readElementText consumes the closing tag too, so the EndElement branch never
                // sees it and the name has to be popped here. Otherwise every later path
                // comparison would be off by one level.
                path.removeLast();
                ++keys;
            } else if (path == QStringList{"plist", "dict", "string"}) {
                const QString value = xml.readElementText();
                path.removeLast();
                if (key == QLatin1String("URL"))
                    url = value;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            path.removeLast();
        }
    }
    // Malformed or cut-off XML is rejected, and so is a dictionary with no key or with more than
    // one.
    if (xml.hasError() || keys != 1)
        return std::nullopt;
    // Still empty when the single key was something other than "URL".
    return url;
}

TEST_F(ShareHandOffTest, LinksImagesAndTextsGetDistinctFilesInOneNewPrivateFolder)
{
    // The & in the query has to be escaped in the XML and read back as a single character, and the
    // fragment must survive as well.
    const QUrl page("https://example.com/a?q=1&r=<2>#top");
    const QList<SharedThing> things{
        SharedThing::file("/srv/shared/report.pdf"),
        SharedThing::linkTo(page),
        SharedThing::linkTo(QUrl("https://example.com/other")),
        SharedThing::linkTo(QUrl("mailto:someone@example.com")),
        SharedThing::image("first"),
        SharedThing::image("second"),
        SharedThing::text("one"),
        SharedThing::text("two"),
    };
    const ShareHandOff::Result result = ShareHandOff::forwardSharedItems(things, root() + "/Pondry");
    ASSERT_TRUE(result.problems.isEmpty()) << result.problems.join('\n').toStdString();

    // The data folder did not exist: it and "Temporary" are made for the owner alone, and the
    // share folder is named by an upper-case UUID.
    const QFileInfo folder(result.folder);
    EXPECT_EQ(folder.path(), root() + "/Pondry/Temporary");
    EXPECT_FALSE(QUuid::fromString(folder.fileName()).isNull());
    EXPECT_EQ(folder.fileName(), folder.fileName().toUpper());
    for (const QString &dir : {root() + "/Pondry", root() + "/Pondry/Temporary", result.folder})
        EXPECT_EQ(mode(dir), ownerOnlyFolder) << dir.toStdString();

    const QDir share(result.folder);
    // Paths keep the order of the things. A link is named after its host, or "Link" when it has
    // none, as with mailto; a name already taken gets " 2", so the second example.com link becomes
    // "example.com 2.webloc".
    EXPECT_EQ(result.paths,
              (QStringList{"/srv/shared/report.pdf", share.filePath("example.com.webloc"),
                           share.filePath("example.com 2.webloc"), share.filePath("Link.webloc"),
                           share.filePath("Image.png"), share.filePath("Image 2.png"), share.filePath("Text.txt"),
                           share.filePath("Text 2.txt")}));
    // An empty optional never equals a string, so a file that weblocURL rejects fails here too.
    EXPECT_EQ(weblocURL(read(share.filePath("example.com.webloc"))), QString::fromUtf8(page.toEncoded()));
    EXPECT_EQ(weblocURL(read(share.filePath("Link.webloc"))), "mailto:someone@example.com");
    EXPECT_EQ(read(share.filePath("Image 2.png")), "second");
    EXPECT_EQ(read(share.filePath("Text.txt")), "one");
    EXPECT_EQ(mode(share.filePath("Text.txt")), ownerOnlyFile);
    // Shared files are not copied.
    EXPECT_EQ(share.entryList(QDir::Files).size(), 7);
}

TEST_F(ShareHandOffTest, AFileThatCouldNotBeWrittenIsNotHandedOver)
{
    // "Temporary" is a plain file here, so no share folder can be made under it.
    QFile blocker(root() + "/Temporary");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const ShareHandOff::Result result = ShareHandOff::forwardSharedItems(
        {SharedThing::text("lost"), SharedThing::file("/srv/a.txt"), SharedThing::linkTo(QUrl("https://example.com"))},
        root());
    EXPECT_TRUE(result.folder.isEmpty());
    // The existing file needs no folder and still goes, while the text and the link each report a
    // problem of their own.
    EXPECT_EQ(result.paths, QStringList{"/srv/a.txt"});
    EXPECT_EQ(result.problems.size(), 2);
    EXPECT_EQ(result.url, "pondry://shelf/add?file=%2Fsrv%2Fa.txt");

    // A host too long for a file name fails alone; the share goes on without it.
    const QUrl longHost("https://" + QString(63, 'a') + '.' + QString(63, 'b') + '.' + QString(63, 'c') + '.'
                        + QString(63, 'd') + "/");
    // Four labels of 63 characters and three dots make 255; ".webloc" brings the name to 262,
    // above the 255 bytes usual on Linux file systems. The URL itself must be valid, or the
    // failure below would prove something else.
    ASSERT_TRUE(longHost.isValid());
    const ShareHandOff::Result tooLong =
        ShareHandOff::forwardSharedItems({SharedThing::linkTo(longHost), SharedThing::text("kept")}, root() + "/ok");
    ASSERT_EQ(tooLong.problems.size(), 1);
    EXPECT_EQ(tooLong.paths, QStringList{QDir(tooLong.folder).filePath("Text.txt")});
}

// Every share of existing files used to leave an empty "Temporary/<UUID>" folder behind.
TEST_F(ShareHandOffTest, FilesAloneOrNothingLeaveNoShareFolder)
{
    const ShareHandOff::Result nothing = ShareHandOff::forwardSharedItems({}, root());
    EXPECT_TRUE(nothing.url.isEmpty());
    const ShareHandOff::Result files = ShareHandOff::forwardSharedItems({SharedThing::file("/srv/a.txt")}, root());
    EXPECT_EQ(files.url, "pondry://shelf/add?file=%2Fsrv%2Fa.txt");
    EXPECT_TRUE(nothing.folder.isEmpty());
    EXPECT_TRUE(files.folder.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(root() + "/Temporary"));
}

// Only the & and = that separate parameters stay bare. Inside a value a + becomes %2B, so that no
// reader takes it for a space, % becomes %25, and ü becomes its two UTF-8 bytes, %C3%BC.
TEST(HandOffUrl, EveryReservedByteOfAValueIsEncoded)
{
    EXPECT_EQ(HandOffUrl::build({"/tmp/a b/R&D #1 + 100%=x?.txt", "/ü"}),
              "pondry://shelf/add?file=%2Ftmp%2Fa%20b%2FR%26D%20%231%20%2B%20100%25%3Dx%3F.txt&file=%2F%C3%BC");
    EXPECT_EQ(HandOffUrl::build({}), "pondry://shelf/add");
}

TEST(ShareFolderData, TheDataFolderFollowsPondrysRule)
{
    const QByteArray previous = qgetenv("PONDRY_DATA_DIR");
    // A trailing slash is dropped from an absolute value.
    qputenv("PONDRY_DATA_DIR", "/custom/data/");
    EXPECT_EQ(ShareFolder::dataRoot(), "/custom/data");
    qputenv("PONDRY_DATA_DIR", "relative/data");
    // A relative value is ignored in favour of the default, of which only the ending is checked
    // because the rest depends on the environment.
    EXPECT_TRUE(ShareFolder::dataRoot().endsWith("/Pondry"));
    EXPECT_TRUE(QDir::isAbsolutePath(ShareFolder::dataRoot()));
    qputenv("PONDRY_DATA_DIR", previous);
}

} // namespace
