#include "DragDrop/PasteboardImport.h"
#include "DragDrop/PasteboardImporter.h"

#include "Common/AppModel.h"
#include "storage/AppFolders.h"
#include "support/PrivateMounts.h"
#include "support/SolidPicture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QMimeData>
#include <QObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <functional>
#include <memory>
#include <vector>

namespace pondry::test {
namespace {

using Origin = ShelfItem::Origin;
using Kind = AppFolders::Kind;

const QDateTime fixedNow(QDate(2024, 5, 31), QTime(14, 7, 9));
const QString stamp = QStringLiteral("2024-05-31 at 14.07.09");

QByteArray weblocOf(const QString &link)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<plist version=\"1.0\">\n<dict>\n\t<key>URL</key>\n\t<string>%1</string>\n"
                          "</dict>\n</plist>\n")
        .arg(link)
        .toUtf8();
}

QByteArray utf16(const QString &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

QImage sampleImage(int width = 3, int height = 2)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(10, 200, 30, 255));
    image.setPixelColor(0, 0, QColor(255, 0, 0, 128));
    return image;
}

QByteArray pngOf(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

const QByteArray rtfBytes("{\\rtf1\\ansi Quarterly report\\par second line}");
const QByteArray pdfBytes("%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n");

// A file the import is expected to write: the content folder, the name, the bytes.
struct Written
{
    Origin origin;
    Kind kind;
    QString name;
    QByteArray bytes;
};

class PasteboardImportTest : public ::testing::Test
{
protected:
    QTemporaryDir data;
    QTemporaryDir files;
    AppFolders folders{data.path()};

    QString makeFile(const QString &name, const QByteArray &bytes = "x")
    {
        const QString path = files.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    PasteboardImport::Context context(bool forcePlainText = false) const
    {
        return {folders, forcePlainText, fixedNow};
    }

    static PasteboardSnapshot snapshot(std::initializer_list<std::pair<QString, QByteArray>> formats)
    {
        PasteboardSnapshot content;
        for (const auto &entry : formats)
            content.formats.append(entry);
        return content;
    }

    // Every item's file is the expected one, alone in its own new folder of the kind.
    void expectWritten(const QList<ShelfItem> &items, const std::vector<Written> &expected)
    {
        ASSERT_EQ(items.size(), qsizetype(expected.size()));
        QSet<QString> parents;
        for (size_t i = 0; i < expected.size(); ++i) {
            const ShelfItem &item = items.at(qsizetype(i));
            const Written &want = expected[i];
            EXPECT_EQ(item.origin, want.origin) << i;
            EXPECT_FALSE(item.bookmark.has_value());
            EXPECT_FALSE(item.groupID.has_value());
            const QFileInfo file(item.url.toLocalFile());
            EXPECT_EQ(file.fileName(), want.name) << i;
            const QDir parent = file.dir();
            EXPECT_FALSE(QUuid::fromString(parent.dirName()).isNull()) << parent.path().toStdString();
            EXPECT_EQ(QFileInfo(parent.path()).dir().path(), folders.folder(want.kind));
            EXPECT_EQ(parent.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 1);
            QFile read(file.filePath());
            ASSERT_TRUE(read.open(QIODevice::ReadOnly)) << file.filePath().toStdString();
            EXPECT_EQ(read.readAll(), want.bytes) << i;
            parents.insert(parent.path());
        }
        EXPECT_EQ(parents.size(), qsizetype(expected.size()));
    }

    qsizetype filesWritten() const
    {
        qsizetype count = 0;
        for (Kind kind : {Kind::temporary, Kind::textFiles, Kind::clipboardImages})
            count += QDir(folders.folder(kind)).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
        return count;
    }
};

TEST_F(PasteboardImportTest, LocalFileUrlsBecomeFileItemsInOrderAndNothingIsWritten)
{
    const QString a = makeFile(QStringLiteral("b.txt"));
    const QString b = makeFile(QStringLiteral("a b#c.png"));
    QDir(files.path()).mkdir(QStringLiteral("folder"));
    const QString c = files.filePath(QStringLiteral("folder"));
    const QByteArray list = QUrl::fromLocalFile(a).toEncoded() + "\r\n# a comment\r\n"
        + QUrl::fromLocalFile(b).toEncoded() + "\r\n" + QByteArray("file://localhost") + QUrl::fromLocalFile(c).toEncoded(QUrl::RemoveScheme).mid(2)
        + "\r\n";
    const QList<ShelfItem> items = PasteboardImport::items(
        snapshot({{QStringLiteral("text/uri-list"), list}, {QStringLiteral("text/plain"), "ignored"}}), context());
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items.at(0).url, QUrl::fromLocalFile(a));
    EXPECT_EQ(items.at(1).url, QUrl::fromLocalFile(b));
    EXPECT_EQ(items.at(2).url, QUrl::fromLocalFile(c));
    for (const ShelfItem &item : items)
        EXPECT_EQ(item.origin, Origin::file);
    EXPECT_NE(items.at(0).id, items.at(1).id);
    EXPECT_EQ(filesWritten(), 0);
}

TEST_F(PasteboardImportTest, OtherHostsAndVanishedFilesAreSkipped)
{
    const QString kept = makeFile(QStringLiteral("kept"));
    const QString fifo = files.filePath(QStringLiteral("pipe.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString fifoLink = files.filePath(QStringLiteral("pipe link.txt"));
    ASSERT_TRUE(QFile::link(fifo, fifoLink));
    QDir(files.path()).mkdir(QStringLiteral("sub"));
    const QByteArray folder = QUrl::fromLocalFile(files.path()).toEncoded();
    struct Case
    {
        const char *what;
        QByteArray list;
        qsizetype fileItems;
        qsizetype namingNoFile = 0; // URLs the shelf says it left out
    };
    const std::vector<Case> cases{
        {"another host's file among ours", "file://otherhost/etc/passwd\n" + QUrl::fromLocalFile(kept).toEncoded(), 1, 1},
        {"only another host's file", "file://otherhost" + QUrl::fromLocalFile(kept).toEncoded().mid(7), 0, 1},
        {"a path that does not exist", QUrl::fromLocalFile(files.filePath(QStringLiteral("gone"))).toEncoded(), 0},
        {"a relative file URL", "file:relative/name", 0, 1},
        // Whatever later reads an item's bytes would wait on a FIFO for ever, or never reach
        // the end of a device: neither is an item, nor a link to one.
        {"a FIFO", QUrl::fromLocalFile(fifo).toEncoded(), 0},
        {"a link to a FIFO", QUrl::fromLocalFile(fifoLink).toEncoded(), 0},
        {"a device", "file:///dev/zero", 0},
        // A "#" or "?" written raw in a file URL would leave the folder before it: no file URL
        // carries a fragment or a query.
        {"a fragment", folder + "/#kept", 0, 1},
        {"a query", folder + "/?kept", 0, 1},
        {"the scheme in capitals", "FILE://" + QUrl::fromLocalFile(kept).toEncoded().mid(7), 1},
        {"a FIFO among files", QUrl::fromLocalFile(fifo).toEncoded() + "\n" + QUrl::fromLocalFile(kept).toEncoded(), 1},
        // No file name holds a NUL or a "/": escaped, the one would name "kept" under another
        // name, the other make a path of a name.
        {"an escaped NUL", folder + "/kept%00.png", 0, 1},
        {"an escaped NUL among files", folder + "/kept%00.png\n" + QUrl::fromLocalFile(kept).toEncoded(), 1, 1},
        {"an escaped slash", folder + "/sub%2F..%2Fkept", 0, 1},
        {"an escaped slash in lower case", folder + "/sub%2f..%2fkept", 0, 1},
        {"escaped slashes that climb", folder + "/sub/..%2Fkept", 0, 1},
        {"a name that is not UTF-8", folder + "/k%E9pt", 0, 1},
    };
    for (const Case &c : cases) {
        const PasteboardImport::Imported imported = PasteboardImport::imported(
            snapshot({{QStringLiteral("text/uri-list"), c.list}, {QStringLiteral("text/plain"), "fallback"}}),
            context());
        EXPECT_EQ(imported.namingNoFile.size(), c.namingNoFile) << c.what;
        const QList<ShelfItem> &items = imported.items;
        ASSERT_FALSE(items.isEmpty()) << c.what;
        if (c.fileItems) {
            EXPECT_EQ(items.size(), c.fileItems) << c.what;
            EXPECT_EQ(items.constFirst().url, QUrl::fromLocalFile(kept)) << c.what;
        } else {
            // Nothing usable among the files: the text that came with them is imported instead.
            ASSERT_EQ(items.size(), 1) << c.what;
            EXPECT_EQ(items.constFirst().origin, Origin::text) << c.what;
            EXPECT_EQ(items.constFirst().fileName(), QStringLiteral("fallback.txt")) << c.what;
        }
    }
}

// One paste or drop of text beyond the limit is refused whole, plain or rich; at the limit it
// is taken.
TEST_F(PasteboardImportTest, TextBeyondTheLimitIsRefused)
{
    const QByteArray atLimit(PasteboardImport::maxTextBytes, 'a');
    const QByteArray beyond = atLimit + 'b';
    EXPECT_EQ(PasteboardImport::items(snapshot({{QStringLiteral("text/plain"), beyond}}), context()).size(), 0);
    EXPECT_EQ(PasteboardImport::items(snapshot({{QStringLiteral("text/rtf"), beyond},
                                                {QStringLiteral("text/plain"), "short"}}),
                                      context())
                  .size(),
              0);
    EXPECT_EQ(filesWritten(), 0);
    const QList<ShelfItem> taken = PasteboardImport::items(snapshot({{QStringLiteral("text/plain"), atLimit}}), context());
    ASSERT_EQ(taken.size(), 1);
    EXPECT_EQ(QFileInfo(taken.constFirst().url.toLocalFile()).size(), PasteboardImport::maxTextBytes);
}

TEST_F(PasteboardImportTest, GeneratedContentIsWrittenByKindInTheImportsOrder)
{
    const QImage image = sampleImage();
    struct Case
    {
        const char *what;
        PasteboardSnapshot content;
        bool forcePlainText;
        std::vector<Written> expected;
    };
    const QString link = QStringLiteral("https://example.org/a?b=1&c=2");
    std::vector<Case> cases{
        {"a browser link with its title",
         snapshot({{QStringLiteral("text/uri-list"), link.toUtf8()},
                   {QStringLiteral("text/x-moz-url"), utf16(link + QStringLiteral("\nExample: Title"))},
                   {QStringLiteral("text/plain"), link.toUtf8()}}),
         false,
         {{Origin::link, Kind::temporary, QStringLiteral("Example- Title.webloc"),
           weblocOf(QStringLiteral("https://example.org/a?b=1&amp;c=2"))}}},
        {"a link without a title is named after its host",
         snapshot({{QStringLiteral("text/uri-list"), "http://example.org/"}}),
         false,
         {{Origin::link, Kind::temporary, QStringLiteral("example.org.webloc"), weblocOf(QStringLiteral("http://example.org/"))}}},
        {"a title that is a path stays one name",
         snapshot({{QStringLiteral("text/x-moz-url"), utf16(QStringLiteral("https://h.example/\n../../x"))}}),
         false,
         {{Origin::link, Kind::temporary, QStringLiteral("_.-..-x.webloc"), weblocOf(QStringLiteral("https://h.example/"))}}},
        {"a PDF before its image and text",
         snapshot({{QStringLiteral("application/pdf"), pdfBytes},
                   {QStringLiteral("image/png"), pngOf(image)},
                   {QStringLiteral("text/plain"), "words"}}),
         false,
         {{Origin::image, Kind::clipboardImages, QStringLiteral("Scan ") + stamp + QStringLiteral(".pdf"), pdfBytes}}},
        {"an image before the text",
         snapshot({{QStringLiteral("image/png"), pngOf(image)}, {QStringLiteral("text/plain"), "words"}}),
         false,
         {{Origin::image, Kind::clipboardImages, QStringLiteral("Image ") + stamp + QStringLiteral(".png"), pngOf(image)}}},
        {"a JPEG is written as PNG",
         [&] {
             QByteArray jpeg;
             QBuffer buffer(&jpeg);
             buffer.open(QIODevice::WriteOnly);
             image.save(&buffer, "JPEG");
             return snapshot({{QStringLiteral("image/jpeg"), jpeg}});
         }(),
         false,
         {{Origin::image, Kind::clipboardImages, QStringLiteral("Image ") + stamp + QStringLiteral(".png"),
           [&] {
               QByteArray jpeg;
               QBuffer buffer(&jpeg);
               buffer.open(QIODevice::WriteOnly);
               image.save(&buffer, "JPEG");
               return pngOf(QImage::fromData(jpeg));
           }()}}},
        {"rich text is named after its first line",
         snapshot({{QStringLiteral("text/rtf"), rtfBytes},
                   {QStringLiteral("text/plain;charset=utf-8"), "Quarterly report\nsecond line"}}),
         false,
         {{Origin::text, Kind::textFiles, QStringLiteral("Quarterly report.rtf"), rtfBytes}}},
        {"rich text that begins with a line break",
         snapshot({{QStringLiteral("text/rtf"), rtfBytes}, {QStringLiteral("text/plain"), "\nQuarterly report"}}),
         false,
         {{Origin::text, Kind::textFiles, QStringLiteral("Text.rtf"), rtfBytes}}},
        {"rich text with plain text forced",
         snapshot({{QStringLiteral("text/rtf"), rtfBytes},
                   {QStringLiteral("text/plain;charset=utf-8"), "Quarterly report\nsecond line"}}),
         true,
         {{Origin::text, Kind::textFiles, QStringLiteral("Quarterly report.txt"), "Quarterly report\nsecond line"}}},
        {"rich text without its plain text is not imported as rich text",
         snapshot({{QStringLiteral("text/rtf"), rtfBytes}}),
         false,
         {}},
        {"plain text named after its first non-empty line",
         snapshot({{QStringLiteral("text/plain"), "\n\n  First line: notes\nmore"}}),
         false,
         {{Origin::text, Kind::textFiles, QStringLiteral("First line- notes.txt"), "\n\n  First line: notes\nmore"}}},
        {"text that is not UTF-8 is written as it decodes",
         snapshot({{QStringLiteral("text/plain"), "caf\xE9 au lait"}}),
         false,
         {{Origin::text, Kind::textFiles, QStringLiteral("caf\uFFFD au lait.txt"), "caf\xEF\xBF\xBD au lait"}}},
        // GTK offers a text twice: as UTF8_STRING (Qt's "text/plain") as written, and in the
        // MIME form, every line end made CRLF, which GTK's readers turn back into LF.
        {"GTK's text is taken as written, a CR of its own kept",
         snapshot({{QStringLiteral("text/plain"), "one\ntwo\r\nthree\n"},
                   {QStringLiteral("text/plain;charset=utf-8"), "one\r\ntwo\r\nthree\r\n"}}),
         false,
         {{Origin::text, Kind::textFiles, QStringLiteral("one.txt"), "one\ntwo\r\nthree\n"}}},
        {"the MIME form alone has its CRLF made LF",
         snapshot({{QStringLiteral("text/plain;charset=utf-8"), "one\r\ntwo\rthree\r\n"}}),
         false,
         {{Origin::text, Kind::textFiles, QStringLiteral("one.txt"), "one\ntwo\rthree\n"}}},
        {"an empty UTF8_STRING gives way to the MIME form",
         snapshot({{QStringLiteral("text/plain"), ""}, {QStringLiteral("text/plain;charset=utf-8"), "one\r\n"}}),
         false,
         {{Origin::text, Kind::textFiles, QStringLiteral("one.txt"), "one\n"}}},
        {"a byte-order mark is not kept",
         snapshot({{QStringLiteral("text/plain;charset=utf-8"), "\xEF\xBB\xBFHello there"}}),
         false,
         {{Origin::text, Kind::textFiles, QStringLiteral("Hello there.txt"), "Hello there"}}},
        {"a first line far longer than its name",
         snapshot({{QStringLiteral("text/plain"), QString(70000, QChar(0x00E9)).toUtf8() + "\nnext"}}),
         false,
         {{Origin::text, Kind::textFiles, QString(40, QChar(0x00E9)) + QStringLiteral(".txt"),
           QString(70000, QChar(0x00E9)).toUtf8() + "\nnext"}}},
        {"a web address as text",
         snapshot({{QStringLiteral("text/plain"), "https://example.org/page\n"}}),
         false,
         {{Origin::link, Kind::temporary, QStringLiteral("example.org.webloc"), weblocOf(QStringLiteral("https://example.org/page"))}}},
        {"a web address with a space before it stays text",
         snapshot({{QStringLiteral("text/plain"), " https://example.org/page"}}),
         false,
         {{Origin::text, Kind::textFiles, QStringLiteral("https---example.org-page.txt"), " https://example.org/page"}}},
        {"a web address with a space after it stays text",
         snapshot({{QStringLiteral("text/plain"), "https://example.org/page "}}),
         false,
         {{Origin::text, Kind::textFiles, QStringLiteral("https---example.org-page.txt"), "https://example.org/page "}}},
        {"only an empty string", snapshot({{QStringLiteral("text/plain"), ""}}), false, {}},
        {"nothing readable", snapshot({{QStringLiteral("application/x-other"), "bytes"}}), false, {}},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        expectWritten(PasteboardImport::items(c.content, context(c.forcePlainText)), c.expected);
    }
}

// Qt decodes no picture whose pixels would take more memory than its image reader allows,
// however small the file: such a PNG is kept as it came. A picture that was offered but cannot
// be read is said so, unless something else of the content came.
TEST_F(PasteboardImportTest, APictureTooLargeToDecodeIsKeptAndOneThatCannotBeReadIsSaidSo)
{
    // Four bytes a pixel as decoded, just beyond the limit.
    const quint32 side = quint32(std::sqrt(double(QImageReader::allocationLimit()) * (1 << 20) / 4)) + 100;
    const QByteArray large = solidPng(side, side);
    ASSERT_LT(large.size(), 1 << 20);
    ASSERT_TRUE(QImage::fromData(large).isNull()) << "Qt decodes it after all";
    // A bitmap's header of that size, without its pixels.
    QByteArray bitmap("BM", 2);
    const auto le32 = [&bitmap](quint32 v) {
        for (int i = 0; i < 4; ++i)
            bitmap.append(char((v >> (8 * i)) & 0xFF));
    };
    le32(54 + side * side * 3);
    le32(0);
    le32(54);
    le32(40);
    le32(side);
    le32(side);
    bitmap.append("\x01\x00\x18\x00", 4); // one plane, 24 bits
    for (int i = 0; i < 6; ++i)
        le32(0);
    const QByteArray damaged = pngOf(sampleImage()).left(40);

    struct Case
    {
        const char *what;
        PasteboardSnapshot content;
        std::vector<Written> expected;
        QString unreadable; // why, or nothing
    };
    const QString image = QStringLiteral("Image ") + stamp + QStringLiteral(".png");
    std::vector<Case> cases{
        {"a large PNG", snapshot({{QStringLiteral("image/png"), large}}),
         {{Origin::image, Kind::clipboardImages, image, large}}, {}},
        {"a large PNG before its text", snapshot({{QStringLiteral("image/png"), large}, {QStringLiteral("text/plain"), "words"}}),
         {{Origin::image, Kind::clipboardImages, image, large}}, {}},
        {"a large bitmap", snapshot({{QStringLiteral("image/bmp"), bitmap}}), {},
         QStringLiteral("at %1 × %1 pixels it is too large to open").arg(side)},
        {"a damaged PNG", snapshot({{QStringLiteral("image/png"), damaged}}), {},
         QStringLiteral("it is damaged or in a form Pondry can't read")},
        {"a picture whose data did not arrive", snapshot({{QStringLiteral("image/png"), {}}}), {},
         QStringLiteral("its data did not arrive from the app that offered it")},
        {"a damaged PNG with its text", snapshot({{QStringLiteral("image/png"), damaged}, {QStringLiteral("text/plain"), "words"}}),
         {{Origin::text, Kind::textFiles, QStringLiteral("words.txt"), "words"}}, {}},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        const PasteboardImport::Imported imported = PasteboardImport::imported(c.content, context());
        expectWritten(imported.items, c.expected);
        EXPECT_EQ(imported.unreadable.value_or(QString()), c.unreadable);
    }
}

TEST_F(PasteboardImportTest, NoSchemeButHttpAndHttpsBecomesALink)
{
    const std::vector<QByteArray> refused{"javascript:alert(1)", "ftp://example.org/file", "httpx://example.org/",
                                          "data:text/html,hello",  "mailto:someone@example.org", "smb://server/share",
                                          "http:///no-host"};
    for (const QByteArray &address : refused) {
        SCOPED_TRACE(address.constData());
        // Offered as a link object and as the text that comes with it.
        const QList<ShelfItem> items = PasteboardImport::items(
            snapshot({{QStringLiteral("text/uri-list"), address},
                      {QStringLiteral("text/x-moz-url"), utf16(QString::fromUtf8(address) + QStringLiteral("\nTitle"))},
                      {QStringLiteral("text/plain"), address}}),
            context());
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items.constFirst().origin, Origin::text);
        EXPECT_TRUE(items.constFirst().fileName().endsWith(QStringLiteral(".txt")));
    }
}

TEST_F(PasteboardImportTest, ImagesOfOnePasteAreNumberedFromTheSecondInTheirOwnFolders)
{
    const QImage image = sampleImage();
    const auto first = PasteboardImport::saveImageAsPNG(image, 0, folders, fixedNow);
    const auto second = PasteboardImport::saveImageAsPNG(image, 1, folders, fixedNow);
    const auto third = PasteboardImport::saveImageAsPNG(image, 2, folders, fixedNow);
    ASSERT_TRUE(first && second && third);
    expectWritten({*first, *second, *third},
                  {{Origin::image, Kind::clipboardImages, QStringLiteral("Image ") + stamp + QStringLiteral(".png"), pngOf(image)},
                   {Origin::image, Kind::clipboardImages, QStringLiteral("Image ") + stamp + QStringLiteral(" 2.png"), pngOf(image)},
                   {Origin::image, Kind::clipboardImages, QStringLiteral("Image ") + stamp + QStringLiteral(" 3.png"), pngOf(image)}});
    EXPECT_FALSE(PasteboardImport::saveImageAsPNG(QImage(), 0, folders, fixedNow));
}

TEST_F(PasteboardImportTest, ImportingTheSameContentTwiceWritesTwoFiles)
{
    const PasteboardSnapshot content = snapshot({{QStringLiteral("text/plain"), "same words"}});
    const QList<ShelfItem> once = PasteboardImport::items(content, context());
    const QList<ShelfItem> twice = PasteboardImport::items(content, context());
    ASSERT_EQ(once.size(), 1);
    ASSERT_EQ(twice.size(), 1);
    EXPECT_NE(once.constFirst().url, twice.constFirst().url);
    EXPECT_EQ(once.constFirst().fileName(), twice.constFirst().fileName());
}

TEST_F(PasteboardImportTest, AKindThatCannotBeWrittenGivesWayToTheNext)
{
    // The images folder is a file, so nothing can be created in it.
    QFile blocker(QDir(data.path()).filePath(QStringLiteral("Images from Clipboard")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QList<ShelfItem> fromPdf = PasteboardImport::items(
        snapshot({{QStringLiteral("application/pdf"), pdfBytes}, {QStringLiteral("text/plain"), "scan notes"}}), context());
    expectWritten(fromPdf, {{Origin::text, Kind::textFiles, QStringLiteral("scan notes.txt"), "scan notes"}});

    // An image that cannot be written still ends the import: the text is not taken instead.
    const QList<ShelfItem> fromImage = PasteboardImport::items(
        snapshot({{QStringLiteral("image/png"), pngOf(sampleImage())}, {QStringLiteral("text/plain"), "caption"}}),
        context());
    EXPECT_TRUE(fromImage.isEmpty());
}

// Content that must be written is told apart from content that is not usable: on a full
// disk the import names the file it could not write and why, instead of bringing nothing as
// an empty clipboard does; and it leaves no empty folder behind, however often it is tried.
TEST_F(PasteboardImportTest, AFullDiskIsToldApartFromNothingUsable)
{
    PONDRY_IN_PRIVATE_MOUNTS();
    SmallFileSystem disk(64 * 1024);
    ASSERT_TRUE(disk.mounted());
    const PasteboardImport::Context full{AppFolders(disk.path()), false, fixedNow};
    const QString copied = makeFile(QStringLiteral("copied.txt"));
    ASSERT_TRUE(disk.fill());

    struct Case
    {
        const char *what;
        PasteboardSnapshot content;
        QString notWritten; // the file that could not be written; empty: nothing to write
        qsizetype items = 0;
    };
    const Case cases[] = {
        {"plain text", snapshot({{QStringLiteral("text/plain"), "Quarterly report\nsecond line"}}),
         QStringLiteral("Quarterly report.txt")},
        {"a web address", snapshot({{QStringLiteral("text/plain"), "https://example.org/page"}}),
         QStringLiteral("example.org.webloc")},
        {"rich text", snapshot({{QStringLiteral("text/rtf"), rtfBytes}, {QStringLiteral("text/plain"), "Quarterly report"}}),
         QStringLiteral("Quarterly report.rtf")},
        {"an image", snapshot({{QStringLiteral("image/png"), pngOf(sampleImage())}}),
         QStringLiteral("Image ") + stamp + QStringLiteral(".png")},
        {"a PDF", snapshot({{QStringLiteral("application/pdf"), pdfBytes}}),
         QStringLiteral("Scan ") + stamp + QStringLiteral(".pdf")},
        {"nothing usable", snapshot({{QStringLiteral("application/x-other"), "x"}}), {}},
        {"an empty text", snapshot({{QStringLiteral("text/plain"), ""}}), {}},
        {"a file", snapshot({{QStringLiteral("text/uri-list"), QUrl::fromLocalFile(copied).toEncoded()}}), {}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const PasteboardImport::Imported imported = PasteboardImport::imported(c.content, full);
        EXPECT_EQ(imported.items.size(), c.items);
        if (c.notWritten.isEmpty()) {
            EXPECT_FALSE(imported.notWritten);
            continue;
        }
        ASSERT_TRUE(imported.notWritten);
        EXPECT_EQ(QFileInfo(imported.notWritten->path).fileName(), c.notWritten);
        EXPECT_TRUE(imported.notWritten->path.startsWith(disk.path()));
        EXPECT_EQ(imported.notWritten->message, QString::fromLocal8Bit(std::strerror(ENOSPC)));
    }
    for (Kind kind : {Kind::temporary, Kind::textFiles, Kind::clipboardImages})
        EXPECT_EQ(QDir(full.folders.folder(kind)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList())
            << "a folder made for a file that could not be written stays";

    disk.makeRoom();
    const PasteboardImport::Imported roomy = PasteboardImport::imported(cases[0].content, full);
    EXPECT_EQ(roomy.items.size(), 1);
    EXPECT_FALSE(roomy.notWritten);
}

TEST_F(PasteboardImportTest, TheImporterCopiesTheDropAndWritesOffTheGuiThread)
{
    AppModel model(data.path());
    PasteboardImporter importer;
    auto mime = std::make_shared<QMimeData>();
    mime->setImageData(sampleImage(400, 300));

    QList<ShelfItem> received;
    int calls = 0;
    auto receiver = std::make_unique<QObject>();
    importer.itemsLater(mime, model, receiver.get(), [&](QList<ShelfItem> items) {
        ++calls;
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        received = items;
    });
    // The drag's data may go as soon as the handler returns.
    mime.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls == 1; }));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(QImage(received.constFirst().url.toLocalFile()).size(), QSize(400, 300));

    // A receiver gone before the import ends hears nothing; the file is still written.
    auto gone = std::make_unique<QObject>();
    auto text = std::make_shared<QMimeData>();
    text->setText(QStringLiteral("late"));
    importer.itemsLater(text, model, gone.get(), [&](QList<ShelfItem>) { ++calls; });
    gone.reset();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace pondry::test
