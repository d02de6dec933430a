/*
 * Draws a named symbol in one colour at the screen's resolution. pixmap() tries the shared symbols
 * first and then the icon theme, with the fallback theme set up before either look-up.
 */
#include "ShelfViews/OverlaySymbol.h"

#include "Common/SymbolIcon.h"

#include <QIcon>
#include <QPainter>

#include <cmath>

namespace pondry::OverlaySymbol {

void ensureIconTheme()
{
    static const bool set = [] {
        if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
            QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        return true;
    }();
    Q_UNUSED(set);
}

QPixmap pixmap(const QString &symbol, const QString &themeFallback, int size, const QColor &color,
               qreal devicePixelRatio)
{
    ensureIconTheme();
    if (!SymbolIcon::icon(symbol).isNull())
        return SymbolIcon::pixmap(symbol, size, color, devicePixelRatio);
    // Size 14 at a ratio of 1.5 gives 21 device pixels.
    const int device = std::max(1, static_cast<int>(std::lround(size * devicePixelRatio)));
    QPixmap out(device, device);
    out.fill(Qt::transparent);
    const QIcon icon = QIcon::fromTheme(themeFallback + QStringLiteral("-symbolic"), QIcon::fromTheme(themeFallback));
    if (!icon.isNull()) {
        QPainter painter(&out);
        icon.paint(&painter, QRect(0, 0, device, device));
        // SourceIn keeps the alpha already painted and replaces its colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(out.rect(), color);
    }
    // Set after painting, which worked in device pixels.
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}

} // namespace pondry::OverlaySymbol
