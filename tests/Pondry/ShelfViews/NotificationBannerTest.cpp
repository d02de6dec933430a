/*
 * Checks how the notification banner lays out its message and how it is dismissed. The static
 * wrapping function is tried first with a fixed font and width; a banner built on an opened
 * shelf's view model then shows that its height grows with the wrapped lines and stops at the
 * third. The second test clicks the close button and listens for the signal that asks for
 * dismissal.
 */
#include "ShelfViews/NotificationBanner.h"

#include "Pondry/Shelves/ShelfViewModelTestFixture.h"

#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace pondry::test {
namespace {

class NotificationBannerTest : public ShelfViewModelTest
{
};

TEST_F(NotificationBannerTest, WrapsToThreeLinesAtMostAndCutsTheThird)
{
    QFont font;
    font.setPixelSize(11);
    const QString longText = QString("Couldn't copy “holiday.jpg” because the disk is full. ").repeated(6);
    const struct
    {
        QString text;
        int lines;
        bool cut;
    } cases[] = {
        {"Added 3 items", 1, false},
        {"", 0, false},
        {longText, 3, true},
        {QString(400, QChar('x')), 3, true}, // no spaces to break at
    };
    for (const auto &c : cases) {
        const QStringList lines = NotificationBanner::wrapped(c.text, font, 200);
        EXPECT_EQ(lines.size(), c.lines) << c.text.toStdString();
        // The half pixel over the 200 asked for allows for fractional text advances.
        for (const QString &line : lines)
            EXPECT_LE(QFontMetricsF(font).horizontalAdvance(line), 200.5) << line.toStdString();
        // Empty text gives no lines at all, and last() must not be called on an empty list.
        if (!lines.isEmpty()) {
            EXPECT_EQ(lines.last().endsWith(QStringLiteral("…")), c.cut) << c.text.toStdString();
        }
    }

    open({fileItem("a.txt")});
    NotificationBanner banner(*vm);
    banner.setText("Added 3 items");
    const int oneLine = banner.heightForWidth(320);
    banner.setText(longText);
    const int threeLines = banner.heightForWidth(320);
    EXPECT_GT(threeLines, oneLine);
    // The text already fills three lines, so doubling it must leave the height alone.
    banner.setText(longText + longText);
    EXPECT_EQ(banner.heightForWidth(320), threeLines);
    banner.resize(320, threeLines);
    EXPECT_EQ(banner.visibleLines().size(), 3);
    banner.grab();
}

TEST_F(NotificationBannerTest, TheCloseButtonAsksToDismiss)
{
    open({fileItem("a.txt")});
    NotificationBanner banner(*vm);
    banner.setText("Copied");
    banner.resize(320, banner.heightForWidth(320));
    QSignalSpy dismissed(&banner, &NotificationBanner::dismissRequested);
    QTest::mouseClick(banner.closeButton(), Qt::LeftButton);
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_TRUE(QRect(QPoint(), banner.size()).contains(banner.closeButton()->geometry()));
}

} // namespace
} // namespace pondry::test
