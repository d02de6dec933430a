#pragma once

#include <QIcon>
#include <QString>

namespace pondry::WidgetSymbol {

// The design names the widget's icons by symbol ("pin.fill"); on the desktop they come from the
// freedesktop icon theme under the names this table gives. Empty for an unknown symbol.
QString themeName(const QString &symbol);

// The theme's icon for the symbol, one-colour variant first; null when the theme has none.
QIcon icon(const QString &symbol);

} // namespace pondry::WidgetSymbol
