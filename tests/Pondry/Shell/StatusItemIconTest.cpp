#include "Shell/StatusItemIcon.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pondry;

namespace {

// Sampled at eight pixels per point; positions are in the drawing's points, y up.
constexpr int scale = 8;

int alphaAt(const QImage &image, qreal x, qreal yUp)
{
    return qAlpha(image.pixel(int(x * scale), int((StatusItemIcon::side - yUp) * scale)));
}

TEST(StatusItemIcon, BoardAlongTheBottomAndThreeCardsDarkeningToTheRight)
{
    const QImage image = StatusItemIcon::image(int(StatusItemIcon::side) * scale, Qt::black);
    if (qEnvironmentVariableIsSet("PONDRY_ICON_DUMP"))
        image.save(qEnvironmentVariable("PONDRY_ICON_DUMP"));

    EXPECT_EQ(alphaAt(image, 9.0, 2.4), 255);  // the board, opaque
    EXPECT_EQ(alphaAt(image, 9.0, 0.8), 0);    // nothing below it
    EXPECT_EQ(alphaAt(image, 9.0, 17.5), 0);   // nothing above the cards
    EXPECT_NEAR(alphaAt(image, 4.0, 11.0), 0.38 * 255, 2); // left card
    EXPECT_NEAR(alphaAt(image, 9.0, 12.0), 0.62 * 255, 2); // middle card, above the others
    EXPECT_NEAR(alphaAt(image, 13.5, 9.0), 255, 2);        // right card
}

TEST(StatusItemIcon, LaterCardsStandApartFromEarlierOnesByAClearGap)
{
    const QImage image = StatusItemIcon::image(int(StatusItemIcon::side) * scale, Qt::black);
    // Walk right along a line that crosses the middle card and then the right one: between the
    // middle card's tone and the right card's there is a cleared band about a point wide.
    for (qreal yUp : {7.0, 10.0}) {
        int lastMiddle = -1;
        int firstRight = -1;
        for (int px = int(6.5 * scale); px < int(15 * scale); ++px) {
            const int a = qAlpha(image.pixel(px, int((StatusItemIcon::side - yUp) * scale)));
            if (qAbs(a - 158) <= 3 && firstRight < 0)
                lastMiddle = px;
            if (a >= 250 && firstRight < 0)
                firstRight = px;
        }
        ASSERT_GT(lastMiddle, 0) << yUp;
        ASSERT_GT(firstRight, lastMiddle) << yUp;
        const qreal gap = qreal(firstRight - lastMiddle - 1) / scale;
        EXPECT_GE(gap, 0.75) << yUp;
        EXPECT_LE(gap, 1.6) << yUp;
        int clearest = 255;
        for (int px = lastMiddle + 1; px < firstRight; ++px)
            clearest = qMin(clearest, qAlpha(image.pixel(px, int((StatusItemIcon::side - yUp) * scale))));
        EXPECT_LT(clearest, 10) << yUp;
    }
}

TEST(StatusItemIcon, VariantsDrawDarkAndLightInk)
{
    const QImage light = StatusItemIcon::image(36, StatusItemIcon::ink(StatusItemIcon::Variant::light));
    const QImage dark = StatusItemIcon::image(36, StatusItemIcon::ink(StatusItemIcon::Variant::dark));
    const QPoint board(18, 31);
    EXPECT_EQ(QColor(light.pixel(board)), QColor(Qt::black));
    EXPECT_EQ(QColor(dark.pixel(board)), QColor(Qt::white));
    EXPECT_FALSE(StatusItemIcon::icon(StatusItemIcon::Variant::dark).availableSizes().isEmpty());
}

// The tray item is named after the installed theme icon only when the theme has it: a panel
// told a name its theme lacks may draw nothing rather than the pixmaps.
TEST(StatusItemIcon, TheItemIconIsNamedOnlyWhenTheThemeHasTheProgramsIcon)
{
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    for (const bool installed : {true, false}) {
        QTemporaryDir icons;
        ASSERT_TRUE(icons.isValid());
        QDir(icons.path()).mkpath(QStringLiteral("hicolor/scalable/apps"));
        QFile index(icons.filePath(QStringLiteral("hicolor/index.theme")));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=Hicolor\nDirectories=scalable/apps\n\n"
                    "[scalable/apps]\nSize=48\nMinSize=8\nMaxSize=512\nType=Scalable\n");
        index.close();
        if (installed) {
            QFile svg(icons.filePath(QStringLiteral("hicolor/scalable/apps/pondry.svg")));
            ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
            svg.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48"><rect width="48" height="48"/></svg>)");
        }
        QIcon::setThemeSearchPaths({icons.path()});
        QIcon::setThemeName(QStringLiteral("hicolor"));

        const QIcon item = StatusItemIcon::itemIcon(StatusItemIcon::Variant::light);
        EXPECT_EQ(item.name(), installed ? QStringLiteral("pondry") : QString()) << installed;
        const QIcon drawn = StatusItemIcon::icon(StatusItemIcon::Variant::light);
        EXPECT_EQ(item.availableSizes(), drawn.availableSizes()) << installed;
        EXPECT_EQ(item.pixmap(22).toImage(), drawn.pixmap(22).toImage()) << "the drawing is what the tray shows";
    }
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setThemeName(themeName);
}

} // namespace
