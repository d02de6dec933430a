/*
 * Exercises the preview window through the shared QuickLookSource, with sample files written to a
 * temporary folder for each test. A request hands the source a list and an index, the source gives
 * access to the window, and the helpers wait for an image to be read before anything is checked.
 * The tests cover how a URL is classified, moving and closing by key, replacing the list of an
 * open window, cutting long text and showing an empty list.
 */
#include "ShelfViews/QuickLookSource.h"
#include "ShelfViews/QuickLookWindow.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace pondry::test {
namespace {

class QuickLookWindowTest : public ::testing::Test
{
protected:
    QuickLookWindowTest()
    {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::red);
        image.save(path("photo.png"));
        write("notes.txt", "first line\nsecond line\n");
        // The length is given because the data starts with a NUL byte, where a plain C string
        // would end. These 6 bytes are the size that the facts label is later expected to show.
        write("archive.bin", QByteArray("\x00\x01\x02\x03PK", 6));
        write("fake.png", "not an image at all");
        QPdfWriter pdf(path("paper.pdf"));
        QPainter painter(&pdf);
        painter.drawText(100, 100, QStringLiteral("page"));
        // Ending the painter finishes the PDF, so the file is complete before a test opens it.
        painter.end();
        QDir(dir.path()).mkdir(QStringLiteral("folder"));
    }

    // The source is shared by all tests, so a window left open would carry over into the next one.
    // The pointer is null if no window has been made. This body runs before the temporary folder
    // is removed.
    ~QuickLookWindowTest() override
    {
        if (QuickLookWindow *window = QuickLookSource::shared().window())
            window->close();
    }

    QString path(const QString &name) const { return dir.filePath(name); }
    QUrl url(const QString &name) const { return QUrl::fromLocalFile(path(name)); }
    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }

    // Shows the list and waits until the item is on screen (images are read off the GUI thread).
    QuickLookWindow &show(const QList<QUrl> &urls, int index)
    {
        QuickLookSource::shared().show(urls, nullptr, index);
        QuickLookWindow *window = QuickLookSource::shared().window();
        settle(*window);
        return *window;
    }

    // Waits only when the current item is an image that has not been read yet; other kinds, and an
    // image already there, return at once. After 5 seconds it gives up silently and leaves the
    // failure to the caller's next check.
    static void settle(QuickLookWindow &window)
    {
        if (window.currentKind() == QuickLookWindow::Kind::image && window.shownImage().isNull())
            QSignalSpy(&window, &QuickLookWindow::itemShown).wait(5000);
    }

    // The event goes straight to the window, so the test does not depend on keyboard focus. The
    // key may have moved to an image, hence the wait afterwards.
    static void key(QuickLookWindow &window, Qt::Key key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &press);
        settle(window);
    }

    QTemporaryDir dir;
};

TEST_F(QuickLookWindowTest, EachFileShowsAsWhatItIs)
{
    using K = QuickLookWindow::Kind;
    const struct
    {
        QUrl url;
        K kind;
    } cases[] = {
        {url("photo.png"), K::image},
        {url("notes.txt"), K::text},
        {url("paper.pdf"), K::pdf},
        {url("archive.bin"), K::other},
        {url("fake.png"), K::other}, // named like an image, not one
        {url("folder"), K::other},
        {url("missing.txt"), K::other},
        {QUrl(QStringLiteral("https://example.com/a.png")), K::other},
    };
    // The kind follows from what is at the URL as well as from its name: a folder, a missing file
    // and a remote address all fall back to other.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        EXPECT_EQ(QuickLookWindow::kindOf(c.url), c.kind);
    }
}

TEST_F(QuickLookWindowTest, ArrowsMoveThroughTheListAndSpaceOrEscapeClose)
{
    QuickLookWindow &window = show({url("photo.png"), url("notes.txt"), url("archive.bin")}, 0);
    ASSERT_TRUE(window.isVisible());
    EXPECT_EQ(window.currentIndex(), 0);
    EXPECT_EQ(window.shownImage().size(), QSize(40, 30));
    EXPECT_EQ(window.title(), QStringLiteral("photo.png"));

    key(window, Qt::Key_Right);
    EXPECT_EQ(window.currentIndex(), 1);
    EXPECT_EQ(window.shownText(), QStringLiteral("first line\nsecond line\n"));
    key(window, Qt::Key_Down);
    EXPECT_EQ(window.currentIndex(), 2);
    // The facts of a file with no preview: its name, kind and size, and "Open".
    const QString facts = window.findChild<QLabel *>(QStringLiteral("facts"))->text();
    EXPECT_TRUE(facts.startsWith(QStringLiteral("archive.bin\n"))) << facts.toStdString();
    EXPECT_TRUE(facts.contains(QStringLiteral("6 bytes"))) << facts.toStdString();
    key(window, Qt::Key_Right); // the end of the list
    EXPECT_EQ(window.currentIndex(), 2);
    // Left and Up each go back one, from 2 to 1 to 0, just as Right and Down each went forward
    // one.
    key(window, Qt::Key_Left);
    key(window, Qt::Key_Up);
    EXPECT_EQ(window.currentIndex(), 0);

    // The window is shown anew for each key, because the key before has closed it.
    for (Qt::Key closing : {Qt::Key_Space, Qt::Key_Escape}) {
        show({url("notes.txt")}, 0);
        key(window, closing);
        EXPECT_FALSE(window.isVisible());
    }
}

TEST_F(QuickLookWindowTest, ANewRequestReplacesTheListInPlace)
{
    QuickLookWindow &first = show({url("photo.png"), url("notes.txt"), url("paper.pdf")}, 2);
    EXPECT_EQ(first.currentKind(), QuickLookWindow::Kind::pdf);
    QuickLookWindow &second = show({url("archive.bin"), url("notes.txt")}, 1);
    // Both requests must yield the same window object, with the list and index exchanged inside
    // it.
    EXPECT_EQ(&first, &second);
    EXPECT_TRUE(second.isVisible());
    EXPECT_EQ(QuickLookSource::shared().urls(), (QList<QUrl>{url("archive.bin"), url("notes.txt")}));
    EXPECT_EQ(second.currentIndex(), 1);

    // An index outside the list leaves the window where it was.
    show({url("photo.png"), url("notes.txt"), url("paper.pdf")}, 7);
    // The index was 1 before and stays 1 because 7 is past the end, yet the new list is taken: the
    // count below is 3, not 2.
    EXPECT_EQ(second.currentIndex(), 1);
    // Closing keeps the list.
    second.close();
    EXPECT_EQ(QuickLookSource::shared().count(), 3);
}

TEST_F(QuickLookWindowTest, ALongTextIsShownUpToTheCap)
{
    QByteArray lines;
    // Each line is 80 bytes, and the file ends up at least 4096 bytes longer than the cap, so the
    // text must be cut.
    while (lines.size() < QuickLookWindow::textCap + 4096)
        lines += QByteArray(79, 'a') + '\n';
    write("long.txt", lines);
    QuickLookWindow &window = show({url("long.txt")}, 0);
    // The two extra characters are the line break and the ellipsis added after the cut. The sample
    // is plain ASCII, so bytes and characters count alike.
    EXPECT_EQ(window.shownText().size(), QuickLookWindow::textCap + 2);
    EXPECT_TRUE(window.shownText().endsWith(QStringLiteral("\n…")));
}

TEST_F(QuickLookWindowTest, AnEmptyListOpensWithNothingToShow)
{
    QuickLookWindow &window = show({}, 0);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.findChild<QLabel *>(QStringLiteral("facts"))->text(), QStringLiteral("Nothing to preview"));
}

} // namespace
} // namespace pondry::test
