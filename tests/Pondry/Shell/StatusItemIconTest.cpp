#include "Shell/StatusItemIcon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// The tray item is named after the installed symbolic icon, in either ink, only when the theme
// has it: a StatusNotifier host recolours a symbolic icon to its panel's text, light or dark
// whatever the program's own scheme, while a name its theme lacks may leave it drawing nothing
// rather than the pixmaps. It is never the program's colour tile, which a panel would draw in
// full colour among one-ink icons.
TEST(StatusItemIcon, TheItemIconNamesTheInstalledSymbolicIconInEitherInkOnlyWhenTheThemeHasIt)
{
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    const auto put = [](const QString &from, const QString &to) {
        QDir().mkpath(QFileInfo(to).path());
        return QFile::copy(from, to);
    };
    for (const bool installed : {true, false}) {
        QTemporaryDir icons;
        ASSERT_TRUE(icons.isValid());
        QDir(icons.path()).mkpath(QStringLiteral("hicolor"));
        QFile index(icons.filePath(QStringLiteral("hicolor/index.theme")));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=Hicolor\nDirectories=scalable/apps,scalable/status,symbolic/apps\n\n"
                    "[scalable/apps]\nSize=48\nMinSize=8\nMaxSize=512\nType=Scalable\n\n"
                    "[scalable/status]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n\n"
                    "[symbolic/apps]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n");
        index.close();
        // The program's own icon is there either way.
        ASSERT_TRUE(put(QStringLiteral(PONDRY_PACKAGING_ICONS "/../pondry.svg"),
                        icons.filePath(QStringLiteral("hicolor/scalable/apps/pondry.svg"))));
        if (installed) {
            ASSERT_TRUE(put(QStringLiteral(PONDRY_PACKAGING_ICONS "/pondry-status.svg"),
                            icons.filePath(QStringLiteral("hicolor/scalable/status/pondry-status.svg"))));
            ASSERT_TRUE(put(QStringLiteral(PONDRY_PACKAGING_ICONS "/pondry-status-symbolic.svg"),
                            icons.filePath(QStringLiteral("hicolor/symbolic/apps/pondry-status-symbolic.svg"))));
        }
        QIcon::setThemeSearchPaths({icons.path()});
        QIcon::setThemeName(QStringLiteral("hicolor"));

        // Dark ink, light ink, and the colour an XEmbed tray may give its icons.
        for (const QColor ink : {QColor(Qt::black), QColor(Qt::white), QColor(0xee, 0xee, 0xec)}) {
            const QIcon item = StatusItemIcon::itemIcon(ink);
            EXPECT_EQ(item.name(), installed ? QStringLiteral("pondry-status-symbolic") : QString())
                << installed << qPrintable(ink.name());
            const QIcon drawn = StatusItemIcon::icon(ink);
            EXPECT_EQ(item.availableSizes(), drawn.availableSizes()) << installed;
            EXPECT_EQ(item.pixmap(22).toImage(), StatusItemIcon::image(22, ink).convertToFormat(QImage::Format_ARGB32_Premultiplied))
                << "the drawing in that ink is what the tray shows";
        }
    }
    QIcon::setThemeSearchPaths(searchPaths);
    QIcon::setThemeName(themeName);
}

// The icons the package installs are the drawing the program sends as pixmaps, at the sizes
// panels draw them: the same shape, tones and clear bands, in one ink (dark, and light for the
// symbolic one), on a transparent ground.
TEST(StatusItemIcon, TheInstalledStatusIconsDrawTheProgramsGlyph)
{
    const struct
    {
        const char *file;
        QColor ink;
    } icons[] = {{"pondry-status.svg", QColor(0x23, 0x26, 0x29)}, {"pondry-status-symbolic.svg", QColor(0xbe, 0xbe, 0xbe)}};
    for (const auto &icon : icons) {
        const QIcon installed(QStringLiteral(PONDRY_PACKAGING_ICONS "/") + QLatin1String(icon.file));
        for (const int size : {16, 22, 24, 48}) {
            const QImage svg = installed.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
            const QImage drawn = StatusItemIcon::image(size, icon.ink).convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(svg.size(), QSize(size, size)) << icon.file;
            if (qEnvironmentVariableIsSet("PONDRY_ICON_DUMP"))
                svg.save(qEnvironmentVariable("PONDRY_ICON_DUMP") + QStringLiteral("-%1-%2.png").arg(icon.file).arg(size));
            int worst = 0;
            qint64 total = 0;
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    const QRgb a = svg.pixel(x, y);
                    const QRgb b = drawn.pixel(x, y);
                    const int difference = qAbs(qAlpha(a) - qAlpha(b));
                    worst = qMax(worst, difference);
                    total += difference;
                    if (qAlpha(a) > 64) {
                        const QColor ink = QColor::fromRgba(a);
                        EXPECT_LE(qAbs(ink.red() - icon.ink.red()) + qAbs(ink.green() - icon.ink.green())
                                      + qAbs(ink.blue() - icon.ink.blue()),
                                  12)
                            << icon.file << " " << size << " at " << x << "," << y;
                    }
                }
            }
            // Edges may fall a little differently between two renderers; shapes may not.
            EXPECT_LE(worst, 80) << icon.file << " at " << size << " px";
            EXPECT_LE(double(total) / (size * size), 4.0) << icon.file << " at " << size << " px";
        }
    }
}

} // namespace
