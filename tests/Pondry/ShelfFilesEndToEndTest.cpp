// Files on an open shelf that change on disk while the shelf shows, in the real pondry program
// under the test's X server: the shelf's window is read back as a screenshot.

#include "support/RunningPondry.h"
#include "support/XDoTool.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRect>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using pondry::test::geometryOf;
using pondry::test::RunningPondry;
using pondry::test::runProgram;
using pondry::test::xdotool;

class ShelfFilesEndToEndTest : public ::testing::Test
{
protected:
    ShelfFilesEndToEndTest() { QDir().mkpath(m_pondry.path("files")); }

    QString picture(const QString &name, const QColor &colour) const
    {
        QImage image(96, 64, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = m_pondry.path("files/" + name);
        EXPECT_TRUE(image.save(path)) << path.toStdString();
        return path;
    }

    // The window as the screen shows it; kept for whoever looks at the run when
    // PONDRY_E2E_FRAMES names a folder.
    QImage shot(const QString &window, const QString &name = {}) const
    {
        const QString path = m_pondry.path("shot.png");
        QFile::remove(path);
        runProgram(QStringLiteral("import"), {"-window", window, path});
        const QString frames = qEnvironmentVariable("PONDRY_E2E_FRAMES");
        if (!frames.isEmpty() && !name.isEmpty())
            QFile::copy(path, frames + u'/' + name + QStringLiteral(".png"));
        return QImage(path).convertToFormat(QImage::Format_RGB32);
    }

    static int pixelsNear(const QImage &image, const QColor &colour)
    {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if (std::abs(qRed(line[x]) - colour.red()) < 24 && std::abs(qGreen(line[x]) - colour.green()) < 24
                    && std::abs(qBlue(line[x]) - colour.blue()) < 24)
                    ++count;
            }
        }
        return count;
    }

    // A shelf of the files, opened in its detail view with a click on the pile; the pointer then
    // leaves it, so that nothing redraws a cell for being under the pointer. Its window.
    QString detailShelf(const QStringList &files)
    {
        xdotool({"mousemove", "700", "400"});
        const RunningPondry::Outcome put = m_pondry.pondry(QStringList{"--put-files-on-shelf"} + files);
        EXPECT_EQ(put.exitCode, 0) << put.err.data();
        QStringList windows;
        if (!QTest::qWaitFor([&] { return (windows = m_pondry.shelfWindows()).size() == 1; }, 10000))
            return {};
        const QString window = windows.first();
        const QRect pile = geometryOf(window);
        xdotool({"mousemove", QString::number(pile.center().x()), QString::number(pile.center().y())});
        xdotool({"click", "1"});
        EXPECT_TRUE(QTest::qWaitFor([&] { return geometryOf(window).size() != pile.size(); }, 5000))
            << "no detail view";
        xdotool({"mousemove", "5", "5"});
        return window;
    }

    // The window once two screenshots in a row agree: what it shows has stopped changing.
    QImage settled(const QString &window)
    {
        QImage last = shot(window);
        QImage now;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                QTest::qWait(300);
                now = shot(window);
                return std::exchange(last, now) == now;
            },
            15000));
        return now;
    }

    RunningPondry m_pondry;
};

// A picture rewritten in place (same name, same file) shows its new thumbnail in its cell
// without the pointer passing over it.
TEST_F(ShelfFilesEndToEndTest, APictureOverwrittenOnDiskShowsItsNewThumbnail)
{
    ASSERT_TRUE(m_pondry.start());
    const QColor red(220, 30, 30), green(30, 200, 60), blue(40, 60, 220);
    const QString changing = picture("changing.png", red);
    const QString kept = picture("kept.png", blue);
    const QString window = detailShelf({changing, kept});
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pixelsNear(shot(window), red) > 500; }, 10000)) << "no red thumbnail";
    shot(window, "thumbnail-before");

    QImage green96(96, 64, QImage::Format_RGB32);
    green96.fill(green);
    ASSERT_TRUE(green96.save(changing));
    QImage after;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            after = shot(window);
            return pixelsNear(after, green) > 500 && pixelsNear(after, red) < 50;
        },
        15000))
        << "red " << pixelsNear(after, red) << ", green " << pixelsNear(after, green);
    EXPECT_GT(pixelsNear(after, blue), 500) << "the other picture's cell";
    shot(window, "thumbnail-after");
    ASSERT_TRUE(m_pondry.quit());
}

// A file deep inside a folder on the shelf grows; the folder's own time stays as it was. The
// shelf's figures follow: what the window shows changes, and only that.
TEST_F(ShelfFilesEndToEndTest, AFileGrowingInsideAFolderItemChangesTheShelfsFigures)
{
    ASSERT_TRUE(m_pondry.start());
    const QString notes = m_pondry.write("files/Project/deep/notes.txt", "1234");
    const QString window = detailShelf({m_pondry.path("files/Project")});
    ASSERT_FALSE(window.isEmpty());
    const QImage before = settled(window);
    shot(window, "folder-before");

    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::Append));
    ASSERT_EQ(file.write(QByteArray(3'000'000, 'x')), 3'000'000);
    file.close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shot(window) != before; }, 15000)) << "the shelf still shows the old size";
    shot(window, "folder-after");
    ASSERT_TRUE(m_pondry.quit());
}

} // namespace
