#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace pondry {

// The symbols drawn inside a shelf (header buttons, the empty shelf's tray), painted as paths
// so that they look the same on a bare system without an icon theme. Circled ".fill" symbols
// draw their disc in a faded layer of the colour and the glyph in the colour itself.
namespace ShelfSymbol {

// Whether the symbol is one of those drawn here.
bool isKnown(const QString &symbol);
// Paints the symbol into the square centred in rect; false (nothing painted) when unknown.
bool paint(QPainter &painter, const QRectF &rect, const QString &symbol, const QColor &color);

} // namespace ShelfSymbol

} // namespace pondry
