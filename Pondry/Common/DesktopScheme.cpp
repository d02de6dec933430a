#include "Common/DesktopScheme.h"

#include "Common/Palette.h"

#include <QApplication>
#include <QEvent>
#include <QStyle>
#include <QWindow>

#include <qpa/qplatformtheme.h>
#include <private/qguiapplication_p.h>

namespace pondry {

void DesktopScheme::install()
{
    static DesktopScheme *scheme = nullptr;
    if (scheme || !qGuiApp)
        return;
    // Not the application's child: its window must go while the application still has its
    // platform, before the application's own destructor runs.
    scheme = new DesktopScheme(nullptr);
    QObject::connect(qGuiApp, &QCoreApplication::aboutToQuit, [] {
        delete scheme;
        scheme = nullptr;
    });
    scheme->follow();
}

DesktopScheme::DesktopScheme(QObject *parent)
    : QObject(parent)
    , m_listener(std::make_unique<QWindow>())
{
    QCoreApplication::instance()->installEventFilter(this);
}

DesktopScheme::~DesktopScheme() = default;

DesktopScheme::Appearance DesktopScheme::platformAppearance()
{
    const QPlatformTheme *theme = QGuiApplicationPrivate::platformTheme();
    if (!theme)
        return Appearance::unknown;
    switch (theme->appearance()) {
    case QPlatformTheme::Appearance::Light:
        return Appearance::light;
    case QPlatformTheme::Appearance::Dark:
        return Appearance::dark;
    default:
        return Appearance::unknown;
    }
}

std::optional<QPalette> DesktopScheme::paletteFor(Appearance appearance, const QPalette &current,
                                                  const QPalette &standard)
{
    if (appearance == Appearance::unknown)
        return std::nullopt;
    const bool dark = appearance == Appearance::dark;
    if (Palette::isDark(current) == dark || Palette::isDark(standard) != dark)
        return std::nullopt;
    return standard;
}

bool DesktopScheme::eventFilter(QObject *watched, QEvent *event)
{
    // A theme change reaches each window, and the palette change the application and every
    // widget: only the first of each burst finds anything to do.
    if ((event->type() == QEvent::ThemeChange && watched->isWindowType())
        || (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance()))
        follow();
    return QObject::eventFilter(watched, event);
}

void DesktopScheme::follow()
{
    if (m_following)
        return;
    QStyle *style = QApplication::style();
    if (!style)
        return;
    const Appearance appearance = platformAppearance();
    // The style's own palette is made for the platform's scheme of this moment (Fusion's is).
    const std::optional<QPalette> palette = paletteFor(appearance, QGuiApplication::palette(), style->standardPalette());
    if (!palette)
        return;
    m_following = true;
    QApplication::setPalette(*palette);
    m_following = false;
}

} // namespace pondry
