/*
 * Exercises AppFolders, which maps each kind of stored content to a folder below one data root,
 * creates those folders on demand, measures and empties them, and saves texts, links and raw data
 * into them. Tests run on temporary folders and look at the disk afterwards, checking modes,
 * names, contents and what symbolic links point to. Failures are provoked by putting a regular
 * file or a link where a folder belongs. The calls under test often create folders as a side
 * effect, so the order of steps inside a test matters.
 */
#include "storage/AppFolders.h"

#include "support/TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using pondry::AppFolders;
using pondry::StorageError;
using pondry::test::TempDataDir;
using Kind = AppFolders::Kind;

// Returns the permission bits alone, without file type, set-id or sticky bits. A failed stat gives
// -1, which equals no mode, so a path that does not exist fails the comparison. Links are
// followed.
int modeOf(const QString &path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return st.st_mode & 0777;
}

// Creates the parent folders as well, and fills the file with a known number of bytes so that
// sizes can be added up by hand. A failed ASSERT_TRUE ends only this helper; the calling test goes
// on.
void writeFile(const QString &path, qint64 bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(bytes, 'x'));
}

// Sets or unsets a variable for the length of a scope and puts the former state back afterwards.
// The environment belongs to the whole process, so a value left behind would reach later tests.
class EnvironmentVariable
{
public:
    // The old state is taken in the initialisers, before the body changes the variable.
    EnvironmentVariable(const char *name, const std::optional<QByteArray> &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        // No value means unset, whereas an empty value sets the variable to nothing; the root test
        // needs both.
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~EnvironmentVariable()
    {
        // qgetenv returns empty bytes for an unset variable and for an empty one, so m_had is
        // needed to tell which state to restore.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// The usual 8-4-4-4-12 grouping, with upper-case hexadecimal digits only.
const QRegularExpression upperUuid(
    QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));

TEST(AppFoldersRoot, DataFolderComesFromTheEnvironmentWhenAbsolute)
{
    QTemporaryDir xdg;
    // Points the default at a temporary folder, so the fallback is known in advance and the user's
    // real data folder stays out of the test.
    EnvironmentVariable data("XDG_DATA_HOME", xdg.path().toUtf8());
    const QString fallback = xdg.path() + QStringLiteral("/Pondry");
    EXPECT_EQ(AppFolders::defaultRoot(), fallback);

    struct Case
    {
        std::optional<QByteArray> value;
        QString expected;
    };
    // Unset, empty and relative values all lead to the fallback. An absolute one is taken as it
    // stands, spaces included, apart from a trailing slash.
    const Case cases[] = {
        {std::nullopt, fallback},
        {QByteArray(), fallback},
        {QByteArray("relative/data"), fallback},
        {QByteArray("/srv/pondry data/"), QStringLiteral("/srv/pondry data")},
        {QByteArray("/srv/pondry"), QStringLiteral("/srv/pondry")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value ? c.value->toStdString() : "unset");
        // Destroyed at the end of each round, so every case starts from the original environment.
        EnvironmentVariable env("PONDRY_DATA_DIR", c.value);
        EXPECT_EQ(AppFolders::dataRoot(), c.expected);
        EXPECT_EQ(AppFolders::fromEnvironment().root(), c.expected);
    }
    EXPECT_FALSE(QFileInfo::exists(fallback)); // asking for it creates nothing
}

// The members are initialised in the order written, each from the one before, so they must not be
// reordered. The root is only a path at first: nothing creates it until a test or an AppFolders
// call does.
class AppFoldersTest : public ::testing::Test
{
protected:
    TempDataDir dir;
    QString root = dir.filePath(QStringLiteral("Pondry"));
    AppFolders folders{root};
};

TEST_F(AppFoldersTest, PathsLieInTheDataFolderWhichIsOwnerOnly)
{
    // Here the environment leads to dir itself, while the fixture's folders are rooted one level
    // lower, in "Pondry".
    EXPECT_EQ(AppFolders::fromEnvironment().file(QStringLiteral("settings.json")),
              dir.filePath(QStringLiteral("settings.json")));

    EXPECT_EQ(folders.file(QStringLiteral("settings.json")), root + QStringLiteral("/settings.json"));
    // Merely asking for a file's path has created the data folder, with owner-only mode.
    EXPECT_EQ(modeOf(root), 0700);
    EXPECT_EQ(folders.folder(Kind::textFiles), root + QStringLiteral("/Text Files"));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/Text Files")).isDir());

    // Each call makes a folder of its own, so two files with the same name can be stored without a
    // clash.
    const QString first = folders.uniqueFolder(Kind::archives);
    const QString second = folders.uniqueFolder(Kind::archives);
    EXPECT_NE(first, second);
    for (const QString &unique : {first, second}) {
        EXPECT_TRUE(QFileInfo(unique).isDir());
        EXPECT_EQ(QFileInfo(unique).path(), root + QStringLiteral("/Archives"));
        EXPECT_TRUE(upperUuid.match(QFileInfo(unique).fileName()).hasMatch()) << unique.toStdString();
    }
}

// A folder an older version or the user made with the umask's mode is made owner-only; the
// folders above it are not ours to change.
TEST_F(AppFoldersTest, ExistingDataFolderIsMadeOwnerOnly)
{
    ASSERT_TRUE(QDir().mkdir(root));
    // Set explicitly, because the mode mkdir gives depends on the umask of whoever runs the tests.
    ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    // Called for its side effect; the returned path is of no interest here.
    folders.file(QStringLiteral("settings.json"));
    EXPECT_EQ(modeOf(root), 0700);
    EXPECT_EQ(modeOf(dir.path()), 0755);
}

TEST_F(AppFoldersTest, KindsHaveTheirFolderNamesTitlesAndOrder)
{
    struct Case
    {
        Kind kind;
        const char *folder;
        const char *title;
    };
    // The folder name is also the text form of the kind, while the title may differ: textFiles is
    // stored in "Text Files" and shown as "Dropped Text". Rows follow the order of allCases.
    const Case cases[] = {
        {Kind::temporary, "Temporary", "Temporary"},
        {Kind::archives, "Archives", "Archives"},
        {Kind::textFiles, "Text Files", "Dropped Text"},
        {Kind::clipboardImages, "Images from Clipboard", "Pasted Images"},
        {Kind::promises, "Promises", "Files from Apps"},
        {Kind::shortcuts, "Shortcuts", "Shortcuts"},
        {Kind::actionsOutput, "Actions Output", "Script Results"},
        {Kind::logs, "Log Files", "Logs"},
        {Kind::screenshots, "Screenshots", "Screenshots"},
        {Kind::deviceInbox, "PondryDirect", "Received from Devices"},
    };
    const auto all = pondry::json::allCases<Kind>();
    // The loop indexes the table by the size of the enumeration, so a length mismatch has to stop
    // the test. A new kind needs a row here at its place in the order.
    ASSERT_EQ(all.size(), std::size(cases));
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Case &c = cases[i];
        EXPECT_EQ(all[i], c.kind);
        EXPECT_EQ(pondry::json::toString(c.kind), QLatin1String(c.folder));
        EXPECT_EQ(pondry::json::fromString<Kind>(QString::fromLatin1(c.folder)), c.kind);
        EXPECT_EQ(AppFolders::title(c.kind), QLatin1String(c.title));
        EXPECT_FALSE(AppFolders::description(c.kind).isEmpty());
    }
    EXPECT_EQ(AppFolders::description(Kind::archives), QStringLiteral("Archives created by the Compress action."));
    // Names are matched with their case: "Text Files" is known, "text files" is not.
    EXPECT_FALSE(pondry::json::fromString<Kind>(u"text files").has_value());
}

TEST_F(AppFoldersTest, SizeCountsFilesBelowTheFolderAndNeverFollowsLinks)
{
    const QString images = root + QStringLiteral("/Images from Clipboard");
    // Measuring a folder that does not exist yet gives 0 and creates it, as the next check shows.
    EXPECT_EQ(folders.size(Kind::clipboardImages), 0);
    EXPECT_TRUE(QFileInfo(images).isDir());

    writeFile(images + QStringLiteral("/a.png"), 10);
    writeFile(images + QStringLiteral("/.hidden"), 5);
    writeFile(images + QStringLiteral("/deep/er/b.png"), 20);
    QTemporaryDir outside;
    writeFile(outside.filePath(QStringLiteral("big")), 100000);
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("big")), images + QStringLiteral("/link-to-file")));
    ASSERT_TRUE(QFile::link(outside.path(), images + QStringLiteral("/link-to-folder")));

    // 10 + 5 + 20: hidden and nested files count. The two links add nothing, neither a size of
    // their own nor the 100000 bytes they lead to.
    EXPECT_EQ(folders.size(Kind::clipboardImages), 35);
}

TEST_F(AppFoldersTest, EmptyRemovesEverythingInsideButNotWhatLinksPointTo)
{
    const QString temporary = folders.folder(Kind::temporary);
    writeFile(temporary + QStringLiteral("/a.txt"), 3);
    writeFile(temporary + QStringLiteral("/.hidden"), 3);
    writeFile(temporary + QStringLiteral("/nested/more/b.txt"), 3);
    QTemporaryDir outside;
    writeFile(outside.filePath(QStringLiteral("keep/me.txt")), 7);
    // One link to a folder at the top and one to a file further down, so that both the first level
    // and the descent are tested.
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("keep")), temporary + QStringLiteral("/linked")));
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("keep/me.txt")),
                            temporary + QStringLiteral("/nested/me-link")));

    // The optional holds an error, so no value means success.
    EXPECT_FALSE(folders.empty(Kind::temporary).has_value());
    EXPECT_TRUE(QFileInfo(temporary).isDir());
    // Hidden and System are needed for the check to mean anything: without them a leftover dot
    // file or dangling link would not be listed.
    EXPECT_TRUE(QDir(temporary).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty());
    // QFileInfo gives size 0 for a file that is gone, so 7 shows both that it exists and that it
    // was not truncated.
    EXPECT_EQ(QFileInfo(outside.filePath(QStringLiteral("keep/me.txt"))).size(), 7);
}

// A content folder replaced by a link would take the size and the emptying outside the data
// folder; neither follows it.
TEST_F(AppFoldersTest, ContentFolderThatIsALinkIsNeitherMeasuredNorEmptied)
{
    QTemporaryDir outside;
    writeFile(outside.filePath(QStringLiteral("keep/me.txt")), 7);
    // The root is made by hand so that the link can take the place of "Temporary" before
    // AppFolders creates a real folder there.
    ASSERT_TRUE(QDir().mkpath(root));
    const QString temporary = root + QStringLiteral("/Temporary");
    ASSERT_TRUE(QFile::link(outside.path(), temporary));

    // 0 and not 7, the size of the file behind the link.
    EXPECT_EQ(folders.size(Kind::temporary), 0);
    const auto error = folders.empty(Kind::temporary);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, StorageError::Code::list);
    EXPECT_EQ(error->path, temporary);
    EXPECT_EQ(QFileInfo(outside.filePath(QStringLiteral("keep/me.txt"))).size(), 7);
    // The refusal leaves the link itself in place too.
    EXPECT_TRUE(QFileInfo(temporary).isSymLink());
}

TEST_F(AppFoldersTest, EmptyReportsAFolderItCannotList)
{
    // With a regular file as the root, no folder can exist below it. Emptying reports that as an
    // error, while size has no way to report one and answers 0.
    writeFile(dir.filePath(QStringLiteral("not-a-folder")), 1);
    const AppFolders broken(dir.filePath(QStringLiteral("not-a-folder")));
    const auto error = broken.empty(Kind::logs);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, StorageError::Code::list);
    EXPECT_EQ(broken.size(Kind::logs), 0);
}

TEST_F(AppFoldersTest, SaveTextNamesTheFileAfterItsFirstLine)
{
    struct Case
    {
        QString text;
        std::optional<QString> name;
        QString expected;
    };
    // Without a name the first line that is not blank is used, trimmed and cut to 40 characters;
    // U+2028, U+2029, U+000B and U+0085 count as line breaks too. A given name wins even when
    // empty, and then yields "Text" rather than the body. Slashes and colons become "-" and a
    // leading dot "_", so "../up" turns into "_.-up".
    const Case cases[] = {
        {QStringLiteral("\n\n   Hello world  \nsecond line"), std::nullopt, QStringLiteral("Hello world.txt")},
        {QStringLiteral("\r\n\n\u2028\r"), std::nullopt, QStringLiteral("Text.txt")},
        {QStringLiteral("\u2029\u000BFirst\u0085second"), std::nullopt, QStringLiteral("First.txt")},
        {QString(100, QLatin1Char('x')), std::nullopt, QString(40, QLatin1Char('x')) + QStringLiteral(".txt")},
        {QStringLiteral(".profile"), std::nullopt, QStringLiteral("_profile.txt")},
        {QStringLiteral("body"), QStringLiteral("a/b:c"), QStringLiteral("a-b-c.txt")},
        {QStringLiteral("body"), QString(), QStringLiteral("Text.txt")},
        {QStringLiteral("body"), QStringLiteral("../up"), QStringLiteral("_.-up.txt")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        const pondry::WriteResult result = folders.saveText(c.text, c.name);
        ASSERT_TRUE(result.ok()) << result.error->toString().toStdString();
        const QFileInfo info(result.path);
        EXPECT_EQ(info.fileName(), c.expected);
        // The file lies two levels down, in a folder of its own, which is why "Text.txt" can come
        // up twice without a number added.
        EXPECT_EQ(QFileInfo(info.path()).path(), root + QStringLiteral("/Text Files"));
        QFile f(result.path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Only the name is shortened and cleaned up; the content keeps its blank lines and
        // separators.
        EXPECT_EQ(f.readAll(), c.text.toUtf8());
        EXPECT_EQ(modeOf(result.path), 0600);
    }
}

TEST_F(AppFoldersTest, SaveWeblocWritesAPropertyListNamedAfterTheHost)
{
    // With ".webloc" the full name would take 257 bytes, over the usual limit of 255. The expected
    // 100 letters take 200 bytes, 207 with the ending.
    const QString longName = QString(125, QChar(0x00E9)); // 250 bytes
    struct Case
    {
        QUrl url;
        std::optional<QString> name;
        QString expectedName;
    };
    // The host names the file only when no name is given. A name of nothing but spaces falls back
    // to "Link", not to the host, even though the URL has one.
    const Case cases[] = {
        {QUrl(QStringLiteral("https://example.com/a?b=1&c=<2>")), std::nullopt, QStringLiteral("example.com.webloc")},
        {QUrl(QStringLiteral("mailto:someone@example.com")), std::nullopt, QStringLiteral("Link.webloc")},
        {QUrl(QStringLiteral("https://example.com/")), QStringLiteral("Docs: part 1/2"), QStringLiteral("Docs- part 1-2.webloc")},
        {QUrl(QStringLiteral("https://example.com/")), QStringLiteral("   "), QStringLiteral("Link.webloc")},
        {QUrl(QStringLiteral("https://example.com/")), longName, QString(100, QChar(0x00E9)) + QStringLiteral(".webloc")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expectedName.toStdString());
        const pondry::WriteResult result = folders.saveWebloc(c.url, c.name);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(QFileInfo(result.path).fileName(), c.expectedName);
        EXPECT_EQ(QFileInfo(QFileInfo(result.path).path()).path(), root + QStringLiteral("/Temporary"));

        QFile f(result.path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&f);
        QStringList texts;
        while (!xml.atEnd()) {
            // Collects key and string texts in document order, so the comparison below also proves
            // that the key comes first and that nothing else is in the list.
            if (xml.readNext() == QXmlStreamReader::StartElement
                && (xml.name() == QLatin1String("key") || xml.name() == QLatin1String("string")))
                texts << xml.readElementText();
        }
        EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        EXPECT_EQ(texts, (QStringList{QStringLiteral("URL"), QString::fromUtf8(c.url.toEncoded())}));
    }
}

TEST_F(AppFoldersTest, SaveDataSanitisesTheNameAndRefusesAnEmptyOne)
{
    const pondry::WriteResult saved = folders.saveData("png bytes", QStringLiteral("../../evil.png"), Kind::clipboardImages);
    ASSERT_TRUE(saved.ok());
    // Only the very first dot is replaced and each slash becomes "-". With no separator left, the
    // later ".." is plain text and the file stays in its own folder.
    EXPECT_EQ(QFileInfo(saved.path).fileName(), QStringLiteral("_.-..-evil.png"));
    EXPECT_EQ(QFileInfo(QFileInfo(saved.path).path()).path(), root + QStringLiteral("/Images from Clipboard"));
    EXPECT_EQ(modeOf(saved.path), 0600);

    // A name that is blank after trimming is an error here, unlike in saveText and saveWebloc,
    // which fall back to a default name.
    const pondry::WriteResult blank = folders.saveData("bytes", QStringLiteral("  \n "), Kind::promises);
    ASSERT_FALSE(blank.ok());
    EXPECT_EQ(blank.error->code, StorageError::Code::write);
}

TEST_F(AppFoldersTest, WritersReportTheFailure)
{
    writeFile(dir.filePath(QStringLiteral("file-root")), 1);
    const AppFolders broken(dir.filePath(QStringLiteral("file-root")));
    const pondry::WriteResult result = broken.saveText(QStringLiteral("hello"));
    ASSERT_FALSE(result.ok());
    // The same kind of broken root gives the code write when saving, where emptying gives list.
    EXPECT_EQ(result.error->code, StorageError::Code::write);
}

} // namespace
