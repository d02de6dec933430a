/*
 * Maps the widget's symbol names to theme icon names and looks the icons up. icon goes through
 * themeName first and sets the fallback theme before its own lookup.
 */
#include "WidgetSymbol.h"

#include <QHash>

namespace pondry::WidgetSymbol {

QString themeName(const QString &symbol)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("tray.full"), QStringLiteral("folder-drag-accept")},
        {QStringLiteral("plus.square"), QStringLiteral("list-add")},
        {QStringLiteral("pin.fill"), QStringLiteral("view-pin")},
        {QStringLiteral("square.stack"), QStringLiteral("view-paged")},
        {QStringLiteral("hand.draw"), QStringLiteral("input-mouse")},
    };
    // An unknown symbol gives an empty string, which icon turns into a null icon.
    return names.value(symbol);
}

void ensureFallbackTheme()
{
    // Without a desktop session Qt only knows hicolor; Adwaita has one-colour icons close to the
    // design's symbols.
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
}

QIcon icon(const QString &symbol)
{
    const QString name = themeName(symbol);
    if (name.isEmpty())
        return {};
    ensureFallbackTheme();
    // For "pin.fill" this tries "view-pin-symbolic" and falls back to "view-pin".
    return QIcon::fromTheme(name + QStringLiteral("-symbolic"), QIcon::fromTheme(name));
}

} // namespace pondry::WidgetSymbol
