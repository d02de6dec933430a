#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QMenu;
class QPainter;

namespace pondry {

// Every symbol drawn inside a shelf and its overlays, painted as paths so that a bare system
// without an icon theme shows the same shapes, in any colour, at 10 px as at 40. Circled
// ".fill" symbols of the header draw their disc in a faded layer of the colour and the glyph in
// the colour itself; the solid ones (the info, warning and check marks) cut their glyph out of
// the shape. A symbol without a drawing takes the icon theme's icon and, failing that, a
// neutral outline, so no symbol is ever blank.
namespace ShelfSymbol {

// Whether the symbol has a drawing of its own here.
bool isDrawn(const QString &symbol);
// Paints the symbol into the square centred in rect. Bold symbols draw heavier strokes.
void paint(QPainter &painter, const QRectF &rect, const QString &symbol, const QColor &color, bool bold = false);
// The symbol on a transparent square of size × size device-independent pixels.
QPixmap pixmap(const QString &symbol, int size, const QColor &color, qreal devicePixelRatio = 1.0);
// The symbol as an icon for menus: drawn at whatever size is asked, in the application palette's
// text colour, its highlighted-text colour for the entry under the pointer and its disabled
// colour for a disabled entry.
QIcon icon(const QString &symbol);
// Gives every entry of the menu and of its submenus that names its symbol (the "symbol" property
// SymbolIcon::apply records) the drawn icon, so shelf menus show their symbols without an icon
// theme. Returns the menu.
QMenu *drawIcons(QMenu *menu);

} // namespace ShelfSymbol

} // namespace pondry
