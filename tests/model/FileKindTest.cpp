/*
 * Checks how a file is sorted into a family such as image, text or archive. For a path, a folder
 * on disk is recognised first unless its name marks it as an application, and otherwise the
 * extension decides. MIME types are tested directly as well, and there a type that fits no family
 * gives an empty result. The first test needs no files; the second builds real folders and a link
 * in a temporary directory.
 */
#include "model/FileKind.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pondry;

namespace {

// Creates a one-byte file. A failed ASSERT leaves only this helper, so the calling test goes on.
void touch(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

} // namespace

// Capitals in the extension make no difference, and a double ending such as .tar.gz is still an
// archive. A name with no extension, with nothing after the dot or with an unknown ending is
// other.
TEST(FileKind, ExtensionsMapToTheirFamilies)
{
    // Paths that do not exist: everything but the folder test goes by the extension.
    const struct
    {
        const char *name;
        FileKind kind;
    } cases[] = {
        {"photo.jpg", FileKind::image},         {"PHOTO.JPG", FileKind::image},
        {"drawing.svg", FileKind::image},       {"clip.mov", FileKind::video},
        {"clip.mkv", FileKind::video},          {"song.mp3", FileKind::audio},
        {"song.ogg", FileKind::audio},          {"paper.pdf", FileKind::pdf},
        {"notes.txt", FileKind::text},          {"main.cpp", FileKind::text},
        {"script.py", FileKind::text},          {"run.sh", FileKind::text},
        {"README.md", FileKind::text},          {"server.log", FileKind::text},
        {"data.json", FileKind::document},      {"page.html", FileKind::document},
        {"feed.xml", FileKind::document},       {"table.csv", FileKind::document},
        {"letter.rtf", FileKind::document},     {"letter.docx", FileKind::document},
        {"letter.docm", FileKind::document},    {"letter.odt", FileKind::document},
        {"sheet.xlsx", FileKind::document},     {"sheet.ods", FileKind::document},
        {"book.epub", FileKind::document},      {"talk.pptx", FileKind::presentation},
        {"talk.pptm", FileKind::presentation},  {"talk.odp", FileKind::presentation},
        {"talk.key", FileKind::presentation},   {"bundle.zip", FileKind::archive},
        {"bundle.tar.gz", FileKind::archive},   {"bundle.tar.zst", FileKind::archive},
        {"bundle.7z", FileKind::archive},       {"lib.jar", FileKind::archive},
        {"Tools.app", FileKind::application},   {"editor.desktop", FileKind::application},
        {"Tool.AppImage", FileKind::application}, {"font.ttf", FileKind::document},
        {"font.woff2", FileKind::document},     {"program.exe", FileKind::other},
        {"README", FileKind::other},            {"trailing.", FileKind::other},
        {"unknown.zzqx", FileKind::other},
    };
    for (const auto &c : cases) {
        // The folder must not exist: a real folder with one of these names would be answered by
        // the folder test and not by its extension.
        const QString path = QStringLiteral("/nonexistent-pondry-test/") + QLatin1String(c.name);
        // Compares the names of the kinds, so a failure prints words that can be read.
        EXPECT_EQ(json::toString(fileKindOfPath(path)), json::toString(c.kind)) << c.name;
    }
}

TEST(FileKind, ExistingFoldersAreFoldersUnlessNamedAsApplications)
{
    QTemporaryDir dir;
    QDir root(dir.path());
    // Two of these names look like applications, one looks like an archive and one has no
    // extension, so each can show which rule wins for a real folder.
    for (const char *name : {"Tools.app", "Backup.zip", "Photos", "launcher.desktop"})
        ASSERT_TRUE(root.mkdir(QLatin1String(name)));
    touch(root.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("Photos")), root.filePath(QStringLiteral("link.txt"))));

    EXPECT_EQ(fileKindOfPath(root.filePath(QStringLiteral("Tools.app"))), FileKind::application);
    EXPECT_EQ(fileKindOfPath(root.filePath(QStringLiteral("launcher.desktop"))), FileKind::application);
    // Being a folder outranks the archive extension, whereas the two application names above
    // outrank being a folder.
    EXPECT_EQ(fileKindOfPath(root.filePath(QStringLiteral("Backup.zip"))), FileKind::folder);
    EXPECT_EQ(fileKindOfPath(root.filePath(QStringLiteral("Photos"))), FileKind::folder);
    // A regular file with no extension stays other: its content, a single "x", is not used to call
    // it text.
    EXPECT_EQ(fileKindOfPath(root.filePath(QStringLiteral("plain"))), FileKind::other);
    // The folder test follows links.
    EXPECT_EQ(fileKindOf(QUrl::fromLocalFile(root.filePath(QStringLiteral("link.txt")))), FileKind::folder);
}

// A type's ancestors say what it is built from, not what it is: HTML and JSON descend from plain
// text, office files from ZIP. Only the type's own name decides, and content with no more
// particular kind is a document.
TEST(FileKind, MimeTypesAreJudgedByTheirOwnNameNotTheirAncestors)
{
    const struct
    {
        const char *type;
        // Empty means that the type alone settles nothing, which is different from the answer
        // other.
        std::optional<FileKind> kind;
    } cases[] = {
        {"application/rtf", FileKind::document},
        {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", FileKind::document},
        {"application/vnd.android.package-archive", FileKind::archive},
        {"text/x-csrc", FileKind::text},
        {"application/x-shellscript", FileKind::text},
        {"text/html", FileKind::document},
        {"application/xhtml+xml", FileKind::document},
        {"application/json", FileKind::document},
        {"application/xml", FileKind::document},
        {"font/ttf", FileKind::document},
        {"application/x-font-ttf", FileKind::document}, // an alias
        {"application/x-ms-dos-executable", std::nullopt},
        {"application/octet-stream", std::nullopt},
    };
    // The rows with an empty result matter to callers: for a path such as program.exe the first
    // test expects other, so a missing kind has to be turned into a definite one before it is
    // returned for a path.
    for (const auto &c : cases)
        EXPECT_EQ(fileKindOfMimeType(QLatin1String(c.type)), c.kind) << c.type;
}
