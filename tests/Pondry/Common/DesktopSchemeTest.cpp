#include "Common/DesktopScheme.h"
#include "Common/Palette.h"

#include <QPalette>

#include <gtest/gtest.h>

using namespace pondry;

namespace {

QPalette scheme(QColor window, QColor text)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

// The palette is replaced only when the platform names a scheme the application's palette is not
// in, and only by a palette of that scheme: a desktop that names none (KDE's theme keeps the
// palette itself) keeps its palette, dark or light.
TEST(DesktopScheme, TakesThePaletteOfTheSchemeThePlatformNamesOnlyWhenThePaletteIsOfTheOther)
{
    using Appearance = DesktopScheme::Appearance;
    const QPalette light = scheme(QColor(0xef, 0xef, 0xef), Qt::black);
    const QPalette dark = scheme(QColor(0x32, 0x32, 0x32), QColor(0xf0, 0xf0, 0xf0));
    const struct
    {
        Appearance appearance;
        const QPalette &current;
        const QPalette &standard;
        const QPalette *expected;
        const char *what;
    } cases[] = {
        {Appearance::dark, light, dark, &dark, "turned dark"},
        {Appearance::light, dark, light, &light, "turned light"},
        {Appearance::dark, dark, dark, nullptr, "already dark"},
        {Appearance::light, light, light, nullptr, "already light"},
        {Appearance::unknown, dark, light, nullptr, "the platform names no scheme"},
        {Appearance::unknown, light, dark, nullptr, "the platform names no scheme, light"},
        {Appearance::dark, light, light, nullptr, "the style has no dark palette"},
    };
    for (const auto &c : cases) {
        const std::optional<QPalette> taken = DesktopScheme::paletteFor(c.appearance, c.current, c.standard);
        ASSERT_EQ(taken.has_value(), c.expected != nullptr) << c.what;
        if (taken)
            EXPECT_EQ(Palette::isDark(*taken), Palette::isDark(*c.expected)) << c.what;
    }
}

} // namespace
