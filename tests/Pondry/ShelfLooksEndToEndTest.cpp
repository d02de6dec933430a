// What a shelf of the real pondry program puts on the screen besides itself, under the test's X
// server with openbox and no compositor: the picture that follows the pointer while an item is
// dragged out. Without a compositor a window's transparent pixels show as a solid colour unless
// the window is shaped, so the picture is read back from the screen.

#include "support/RunningPondry.h"
#include "support/XDoTool.h"

#include <QImage>
#include <QRect>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using pondry::test::RunningPondry;
using pondry::test::geometryOf;
using pondry::test::runProgram;
using pondry::test::xdotool;

class ShelfLooksEndToEndTest : public ::testing::Test
{
protected:
    // Generous: an xdotool killed half-way through a drag leaves the button down for the tests
    // after this one.
    static QString xdo(const QStringList &arguments) { return xdotool(arguments, 60000); }

    static QStringList moveTo(const QPoint &at) { return {"mousemove", QString::number(at.x()), QString::number(at.y())}; }

    // The whole screen as it is now; a copy goes to PONDRY_E2E_FRAMES when that names a folder.
    QImage screen(const QString &name) const
    {
        const QString file = m_frames.filePath(name + QStringLiteral(".png"));
        runProgram(QStringLiteral("import"), {"-window", "root", file}, 30000);
        if (const QString folder = qEnvironmentVariable("PONDRY_E2E_FRAMES"); !folder.isEmpty())
            QFile::copy(file, folder + u'/' + name + QStringLiteral(".png"));
        return QImage(file).convertToFormat(QImage::Format_RGB32);
    }

    static double blackShare(const QImage &image, const QRect &area)
    {
        const QRect inside = area & image.rect();
        if (inside.isEmpty())
            return 1.0;
        int black = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            for (int x = inside.left(); x <= inside.right(); ++x)
                black += (image.pixel(x, y) & 0xffffff) == 0;
        }
        return double(black) / (inside.width() * inside.height());
    }

    // One shelf in its detail view (440×480) holding a text file; its window.
    QString shelfWithOneFile()
    {
        EXPECT_TRUE(m_pondry.start());
        const QString file = m_pondry.write(QStringLiteral("files/Notes.txt"), "notes");
        xdo(moveTo({500, 400}));
        EXPECT_EQ(m_pondry.pondry({"--put-files-on-shelf", "--new-shelf", file}).exitCode, 0);
        QStringList windows;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (windows = m_pondry.shelfWindows()).size() == 1; }, 10000));
        if (windows.size() != 1)
            return {};
        const QString shelf = windows.first();
        xdo(moveTo(geometryOf(shelf).center()) << "sleep" << "0.1" << "click" << "1");
        EXPECT_TRUE(QTest::qWaitFor([&] { return geometryOf(shelf).size() == QSize(440, 480); }, 5000));
        // Not a double click with the next one.
        QTest::qWait(600);
        return shelf;
    }

    QTemporaryDir m_frames;
    RunningPondry m_pondry{R"({"askedLaunchAtLogin": true, "hasSeenQuickStart": true, "lastSeenVersion": ")"
                           PONDRY_VERSION_FOR_TESTS R"("})"};
};

// The picture under the pointer while an item was dragged out of a shelf was a black square: it
// came out empty, and an empty picture gives the drag's window no shape at all.
TEST_F(ShelfLooksEndToEndTest, AnItemDraggedOutShowsItsPictureUnderThePointer)
{
    const QString shelf = shelfWithOneFile();
    ASSERT_FALSE(shelf.isEmpty());
    const QPoint item = geometryOf(shelf).topLeft() + QPoint(77, 122);
    // Over the bare root window, well clear of the shelf.
    const QPoint away(1500, 300);
    const QRect square(away - QPoint(32, 32), QSize(64, 64));
    const QImage before = screen(QStringLiteral("drag-out-before"));

    QStringList drag = moveTo(item) << "sleep" << "0.2" << "mousedown" << "1" << "sleep" << "0.1";
    for (int step = 1; step <= 12; ++step)
        drag << moveTo(item + (away - item) * step / 12) << "sleep" << "0.03";
    xdo(drag << "sleep" << "0.5");
    const QImage during = screen(QStringLiteral("drag-out-during"));
    xdo({"key", "Escape", "sleep", "0.2", "mouseup", "1"});

    // Something was drawn, and it is not a black square.
    int changed = 0;
    for (int y = square.top(); y <= square.bottom(); ++y) {
        for (int x = square.left(); x <= square.right(); ++x)
            changed += before.pixel(x, y) != during.pixel(x, y);
    }
    EXPECT_GT(changed, 64 * 64 / 10) << "no picture under the pointer";
    EXPECT_LT(blackShare(during, square), 0.9) << "a black square under the pointer";
    // The page's picture is taller than wide: the square's corners keep what was below.
    for (const QPoint &corner : {square.topLeft(), square.topRight(), square.bottomLeft(), square.bottomRight()})
        EXPECT_EQ(during.pixel(corner), before.pixel(corner)) << corner.x() << "," << corner.y();
    EXPECT_TRUE(m_pondry.quit());
}

} // namespace
