#include "Common/SettingsState.h"
#include "Common/SymbolIcon.h"
#include "actions/ActionCatalog.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPalette>

#include <gtest/gtest.h>

namespace pondry {
namespace {

// Menus and settings panes show actions through the icon theme: a symbol without a theme name
// leaves its row without an icon.
TEST(SymbolIcon, EveryActionSymbolHasAThemeName)
{
    for (const ActionDescriptor &action : ActionCatalog::all())
        EXPECT_FALSE(SymbolIcon::themeName(action.symbol).isEmpty()) << action.symbol.toStdString();
}

// The sidebar shows each section by what it is about: a gear, a folder, a cloud; the theme's
// wrench, magnifier and network folder said something else.
TEST(SymbolIcon, SectionsShowIconsOfWhatTheyAreAbout)
{
    struct Case { SettingsSection section; const char *icon; };
    for (const Case &c : {Case{SettingsSection::general, "emblem-system"}, Case{SettingsSection::monitoring, "folder"},
                          Case{SettingsSection::services, "weather-overcast"}}) {
        SCOPED_TRACE(c.icon);
        EXPECT_EQ(SymbolIcon::themeName(SettingsSections::symbol(c.section)), QLatin1String(c.icon));
    }
}

// One-colour theme icons take the palette's text colour, as on the desktop: drawn as shipped
// (dark grey), menu entries in a dark palette showed no visible icon.
TEST(SymbolIcon, OneColourIconsFollowThePalettesTextColour)
{
    // The offscreen platform names no icon theme and no icon folders; a desktop session does.
    if (QIcon::themeName().isEmpty()) {
        QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << QStringLiteral("/usr/share/icons"));
        QIcon::setThemeName(QStringLiteral("hicolor"));
    }
    SymbolIcon::ensureFallbackTheme();
    if (QIcon::fromTheme(QStringLiteral("edit-copy-symbolic")).availableSizes().isEmpty())
        GTEST_SKIP() << "no one-colour icon theme installed";
    const QPalette before = QGuiApplication::palette();
    const auto lightestInk = [](QIcon::Mode mode) {
        const QImage image = SymbolIcon::icon(QStringLiteral("doc.on.doc")).pixmap(QSize(32, 32), 1.0, mode).toImage();
        int lightest = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) == 255)
                    lightest = qMax(lightest, qGray(image.pixel(x, y)));
        return lightest;
    };

    struct Case { QColor text, disabledText; };
    for (const Case &c : {Case{QColor(240, 240, 240), QColor(120, 120, 120)}, Case{QColor(20, 20, 20), QColor(150, 150, 150)}}) {
        QPalette palette = before;
        palette.setColor(QPalette::Active, QPalette::WindowText, c.text);
        palette.setColor(QPalette::Inactive, QPalette::WindowText, c.text);
        palette.setColor(QPalette::Disabled, QPalette::WindowText, c.disabledText);
        QGuiApplication::setPalette(palette);
        EXPECT_EQ(lightestInk(QIcon::Normal), qGray(c.text.rgb())) << c.text.name().toStdString();
        EXPECT_EQ(lightestInk(QIcon::Disabled), qGray(c.disabledText.rgb())) << c.text.name().toStdString();
    }
    QGuiApplication::setPalette(before);
}

} // namespace
} // namespace pondry
