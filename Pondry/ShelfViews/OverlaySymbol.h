#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

namespace pondry {

// Symbols of the shelf's overlays: the shared symbol table's icon, else the named theme icon,
// drawn in one colour; transparent when neither exists, so a layout keeps its shape.
namespace OverlaySymbol {

// Bare sessions name no icon theme; the one-colour Adwaita icons match the design best. Must run
// before the first theme look-up, which Qt caches, misses included.
void ensureIconTheme();

QPixmap pixmap(const QString &symbol, const QString &themeFallback, int size, const QColor &color,
               qreal devicePixelRatio);

} // namespace OverlaySymbol

} // namespace pondry
