#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QAction;

namespace pondry {

// The design names its icons by symbol ("plus.square", "gearshape"); on the desktop they come
// from the freedesktop icon theme under the names this table gives.
namespace SymbolIcon {

// Bare sessions name no icon theme; the one-colour Adwaita icons match the design best. Must run
// before the first theme look-up, which Qt caches, misses included.
void ensureFallbackTheme();

// The theme icon for a symbol; a null icon when the theme has none or the symbol is unknown.
QIcon icon(const QString &symbol);
// The freedesktop icon name standing in for a symbol, empty when there is none.
QString themeName(const QString &symbol);

// The symbol drawn in one colour, size × size device-independent pixels; transparent when the
// theme has no icon for it, so layouts keep their shape.
QPixmap pixmap(const QString &symbol, int size, const QColor &color, qreal devicePixelRatio = 1.0);

// The colour a one-colour icon takes from the application palette at this moment: its text
// colour, the highlighted-text colour for the entry under the pointer (menus draw it Active) or
// selected, and the disabled text colour.
QColor ink(QIcon::Mode mode);

// Gives the action the symbol's icon and records the symbol name in its "symbol" property.
void apply(QAction *action, const QString &symbol);

} // namespace SymbolIcon

} // namespace pondry
