// What other programs hand the real pondry program, by the clipboard, a drop and the command
// line, and what becomes of it: a file URL whose name no file can have took another file (an
// escaped NUL ended the name early, an escaped "/" made a path of it); a GTK program's text
// was stored with CRLF line ends; and a picture of many pixels pasted as an empty shelf with
// success.

#include "support/RunningPondry.h"
#include "support/SolidPicture.h"
#include "support/XDoTool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using pondry::test::geometryOf;
using pondry::test::RunningPondry;
using pondry::test::runProgram;
using pondry::test::xdotool;

const QString gtkHelper = QStringLiteral(PONDRY_GTK_HELPER);

class PastedContentEndToEndTest : public ::testing::Test
{
protected:
    ~PastedContentEndToEndTest() override { endOwners(); }

    // The clipboard's earlier owners are ended first: until the new one has taken over, an
    // earlier one may still answer for the same target.
    void endOwners()
    {
        for (const auto &owner : m_owners) {
            owner->kill();
            owner->waitForFinished(5000);
        }
        m_owners.clear();
    }

    // Whether the clipboard's owner offers the target now.
    static bool offered(const QString &target)
    {
        return runProgram(QStringLiteral("xclip"), {"-o", "-selection", "clipboard", "-t", "TARGETS"})
            .split(QLatin1Char('\n'))
            .contains(target);
    }

    // xclip offers the bytes as the one target until the test ends.
    void offer(const QString &target, const QByteArray &bytes)
    {
        endOwners();
        auto xclip = std::make_unique<QProcess>();
        xclip->start(QStringLiteral("xclip"), {"-quiet", "-selection", "clipboard", "-t", target, "-i"});
        ASSERT_TRUE(xclip->waitForStarted(5000));
        xclip->write(bytes);
        xclip->closeWriteChannel();
        m_owners.push_back(std::move(xclip));
        ASSERT_TRUE(QTest::qWaitFor([&] { return offered(target); }, 10000)) << "xclip never offered " << qPrintable(target);
    }

    // A GTK program owns the clipboard with the text.
    void offerFromGtk(const QByteArray &text)
    {
        endOwners();
        auto gtk = std::make_unique<QProcess>();
        gtk->start(QStringLiteral("/usr/bin/python3"), {gtkHelper, "copy", QString::fromLatin1(text.toHex())});
        ASSERT_TRUE(gtk->waitForReadyRead(15000)) << gtk->readAllStandardError().constData();
        m_owners.push_back(std::move(gtk));
        ASSERT_TRUE(QTest::qWaitFor([] { return offered(QStringLiteral("UTF8_STRING")); }, 10000));
    }

    // "Paste into New Shelf" from the command line; then the new shelf's files, and the shelf
    // is closed.
    QStringList pasteIntoNewShelf(RunningPondry::Outcome *outcome = nullptr)
    {
        const RunningPondry::Outcome paste = m_pondry.pondry({QStringLiteral("--paste-into-new-shelf")});
        if (outcome)
            *outcome = paste;
        if (paste.exitCode != 0)
            return {};
        const RunningPondry::Outcome taken = m_pondry.pondry({"--take-files-from-shelf", "--close-shelf"});
        EXPECT_EQ(taken.exitCode, 0) << taken.err.constData();
        return QString::fromUtf8(taken.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QByteArray fileBytes(const QString &path) const
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
        return file.readAll();
    }

    // How often the diagnostic log has the line ending in `text`.
    qsizetype logged(const QString &text) const
    {
        return QString::fromUtf8(m_pondry.read(QStringLiteral("data/Log Files/pondry.log"))).count(text + '\n');
    }

    RunningPondry m_pondry{R"({"askedLaunchAtLogin": true, "hasSeenQuickStart": true, "fileLogging": true})"};
    std::vector<std::unique_ptr<QProcess>> m_owners;
};

// A file URL whose name no file can have names no file: `--add` refuses it, naming it, and a
// paste (into a new shelf or with Ctrl+V on an open one) or a drop leaves it out and says so on
// the shelf. Each used to take the file its decoded path named, "id_secret" for
// "id_secret%00.png". A name that is not UTF-8 stays refused.
TEST_F(PastedContentEndToEndTest, AFileUrlWhoseNameNoFileCanHaveIsRefusedByEveryRoad)
{
    const QString secret = m_pondry.write(QStringLiteral("docs/id_secret"), "not for a shelf");
    m_pondry.write(QStringLiteral("docs/a/b.txt"), "b");
    const QString marker = m_pondry.write(QStringLiteral("marker.txt"), "marker");
    const QString docs = QUrl::fromLocalFile(QFileInfo(secret).absolutePath()).toString(QUrl::FullyEncoded);
    struct Case
    {
        QString url;
        const char *refusal; // what --add says
        const char *left;    // the name the shelf says it left out
    };
    const Case cases[] = {
        {docs + "/id_secret%00.png", "no file name holds an escaped NUL (%00)", "id_secret%00.png"},
        {docs + "/a%2Fb.txt", "no file name holds an escaped “/” (%2F)", "a%2Fb.txt"},
        {docs + "/a/..%2Fid_secret", "no file name holds an escaped “/” (%2F)", "..%2Fid_secret"},
        {docs + "/caf%E9.txt", "its name is not valid UTF-8", "caf%E9.txt"},
    };
    ASSERT_TRUE(m_pondry.start());
    // Shelves open at the pointer: away from the drag source.
    xdotool({"mousemove", "1300", "500"});
    QProcess source;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        const QString notice = QStringLiteral("Left out “%1”: it names no file on this computer.").arg(c.left);

        const RunningPondry::Outcome add = m_pondry.pondry({"--add", c.url});
        EXPECT_EQ(add.exitCode, 2);
        EXPECT_TRUE(add.err.contains(QStringLiteral("“%1” can't be added: %2.").arg(c.url, c.refusal).toUtf8()))
            << add.err.constData();
        EXPECT_EQ(m_pondry.pondry({"--take-files-from-shelf"}).exitCode, 1) << "a shelf opened";

        ASSERT_NO_FATAL_FAILURE(offer(QStringLiteral("text/uri-list"), c.url.toUtf8() + "\r\n"));
        EXPECT_EQ(pasteIntoNewShelf(), QStringList()) << "the paste put a file on the shelf";
        EXPECT_TRUE(QTest::qWaitFor([&] { return logged("[shelf] " + notice) == 1; }, 10000))
            << "the pasted shelf said nothing";

        // A real drop onto an open shelf, from another program's drag.
        const QString shelf = m_pondry.newShelfWithKeyboard({marker});
        ASSERT_FALSE(shelf.isEmpty());
        // Ctrl+V on the open shelf, the URL still on the clipboard.
        xdotool({"key", "ctrl+v"});
        EXPECT_TRUE(QTest::qWaitFor([&] { return logged("[shelf] " + notice) == 2; }, 10000))
            << "the open shelf said nothing of the paste";
        const QPoint target = geometryOf(shelf).center();
        source.start(QStringLiteral(PONDRY_DRAG_HELPER), {QStringLiteral("--urls"), c.url});
        ASSERT_TRUE(source.waitForReadyRead(10000));
        source.readAll();
        ASSERT_TRUE(QTest::qWaitFor(
            [] { return !xdotool({"search", "--onlyvisible", "--name", "^drag-helper$"}).isEmpty(); }, 10000));
        const QString x = QString::number(target.x());
        const QString y = QString::number(target.y());
        xdotool({"mousemove", "350", "350", "mousedown", "1", "sleep", "0.1", "mousemove", "360", "360", "sleep",
                 "0.1", "mousemove", x, y, "sleep", "0.3", "mousemove_relative", "--", "3", "3", "sleep", "0.3",
                 "mouseup", "1"});
        EXPECT_TRUE(QTest::qWaitFor([&] { return source.readAll().contains("drag ended"); }, 10000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return logged("[shelf] " + notice) == 3; }, 10000))
            << "the shelf said nothing of the drop";
        // The text that came with the URL may be taken instead, as with any URL left out.
        const QStringList taken = QString::fromUtf8(m_pondry.pondry({"--take-files-from-shelf", "--close-shelf"}).out)
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_TRUE(taken.contains(marker));
        for (const QString &file : taken)
            EXPECT_FALSE(file.startsWith(QFileInfo(secret).absolutePath())) << "the drop put " << qPrintable(file) << " on the shelf";
        source.kill();
        source.waitForFinished(5000);
        xdotool({"mousemove", "1300", "500"});
    }
    ASSERT_TRUE(m_pondry.quit());
}

// Text is stored as its writer wrote it. GTK offers it as UTF8_STRING unchanged and in the MIME
// form with every line end CRLF; Mousepad's text with LF line ends used to become a file with
// CRLF ones. A CR of the text's own is kept; a MIME form offered alone has its CRLF made LF.
TEST_F(PastedContentEndToEndTest, TextFromAnotherProgramIsStoredAsItsWriterWroteIt)
{
    const QByteArray written = "Meeting notes\nline two\r\nline three\n";
    struct Case
    {
        const char *owner;
        QString target; // empty: a GTK program
        QByteArray offered;
        QByteArray stored;
    };
    const Case cases[] = {
        {"a GTK program", {}, written, written},
        {"UTF8_STRING alone", QStringLiteral("UTF8_STRING"), written, written},
        {"the MIME form alone", QStringLiteral("text/plain;charset=utf-8"), "Meeting notes\r\nline two\r\n",
         "Meeting notes\nline two\n"},
    };
    ASSERT_TRUE(m_pondry.start());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.owner);
        if (c.target.isEmpty())
            ASSERT_NO_FATAL_FAILURE(offerFromGtk(c.offered));
        else
            ASSERT_NO_FATAL_FAILURE(offer(c.target, c.offered));
        const QStringList files = pasteIntoNewShelf();
        ASSERT_EQ(files.size(), 1);
        EXPECT_EQ(QFileInfo(files.constFirst()).fileName(), QStringLiteral("Meeting notes.txt"));
        EXPECT_EQ(fileBytes(files.constFirst()), c.stored);
    }

    // A GTK program's drag of the text onto a shelf.
    xdotool({"mousemove", "1300", "500"});
    const QString shelf = m_pondry.newShelfWithKeyboard({m_pondry.write(QStringLiteral("marker.txt"), "m")});
    ASSERT_FALSE(shelf.isEmpty());
    QProcess source;
    source.start(QStringLiteral("/usr/bin/python3"), {gtkHelper, "drag", QString::fromLatin1(written.toHex())});
    ASSERT_TRUE(source.waitForReadyRead(15000)) << source.readAllStandardError().constData();
    source.readAll();
    const QPoint target = geometryOf(shelf).center();
    xdotool({"mousemove", "350", "350", "mousedown", "1", "sleep", "0.1", "mousemove", "360", "360", "sleep", "0.1",
             "mousemove", QString::number(target.x()), QString::number(target.y()), "sleep", "0.3",
             "mousemove_relative", "--", "3", "3", "sleep", "0.3", "mouseup", "1"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return source.readAll().contains("drag ended"); }, 10000));
    QStringList files;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            files = QString::fromUtf8(m_pondry.pondry({"--take-files-from-shelf"}).out).split('\n', Qt::SkipEmptyParts);
            return files.size() == 2;
        },
        10000))
        << "the drop brought nothing";
    files.removeAll(m_pondry.path(QStringLiteral("marker.txt")));
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(fileBytes(files.constFirst()), written);
    source.kill();
    source.waitForFinished(5000);
    ASSERT_TRUE(m_pondry.quit());
}

// A picture of more pixels than Qt's image reader decodes pasted as an empty shelf, with
// success: what matters is the picture's pixels, not its file, so a PNG of one colour shows it
// in a few kilobytes. It is kept as it came. A picture that cannot be read is said so, and no
// empty shelf passes for the paste.
TEST_F(PastedContentEndToEndTest, APictureOfManyPixelsIsPastedAndOneThatCannotBeReadIsToldSo)
{
    // Four bytes a pixel as decoded, just beyond the limit.
    const quint32 side = quint32(std::sqrt(double(QImageReader::allocationLimit()) * (1 << 20) / 4)) + 100;
    const QByteArray large = pondry::test::solidPng(side, side);
    ASSERT_TRUE(m_pondry.start());
    ASSERT_NO_FATAL_FAILURE(offer(QStringLiteral("image/png"), large));
    const QStringList files = pasteIntoNewShelf();
    ASSERT_EQ(files.size(), 1) << "the picture was lost";
    EXPECT_TRUE(files.constFirst().endsWith(QStringLiteral(".png")));
    EXPECT_EQ(fileBytes(files.constFirst()), large);

    // Only the start of a PNG.
    ASSERT_NO_FATAL_FAILURE(offer(QStringLiteral("image/png"), large.left(64)));
    RunningPondry::Outcome outcome;
    EXPECT_EQ(pasteIntoNewShelf(&outcome), QStringList());
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(outcome.err.contains("Pondry could not read the picture on the clipboard: it is damaged or in a form "
                                     "Pondry can't read. Nothing was pasted."))
        << outcome.err.constData();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<QJsonObject> alerts = m_pondry.alerts();
            return std::any_of(alerts.cbegin(), alerts.cend(), [](const QJsonObject &alert) {
                return alert.value(QStringLiteral("message")).toString()
                       == QStringLiteral("Pondry could not read the picture on the clipboard.");
            });
        },
        10000))
        << "the user was not told";
    EXPECT_EQ(m_pondry.shelfWindows(), QStringList()) << "an empty shelf passed for the paste";
    ASSERT_TRUE(m_pondry.quit());
}

} // namespace
