#pragma once

#include <QIcon>
#include <QString>

namespace pondry::WidgetSymbol {

// The design names the widget's icons by symbol ("pin.fill"); on the desktop they come from the
// freedesktop icon theme under the names this table gives. Empty for an unknown symbol.
QString themeName(const QString &symbol);

// Qt gives an icon theme its fallback when it first loads it: call this before the program's
// first theme lookup, or the symbols lose the theme that draws them.
void ensureFallbackTheme();

// The theme's icon for the symbol, one-colour variant first; null when the theme has none.
QIcon icon(const QString &symbol);

} // namespace pondry::WidgetSymbol
