#pragma once

#include <QColor>
#include <QRectF>
#include <QString>

class QPainter;

namespace pondry {

// The handful of symbols drawn inside cells and rows (badges, chevrons, the layout switch),
// drawn as vector strokes so that they read at 10 pt on any desktop, icon theme or none. Other
// symbols come from the shared symbol table.
namespace SymbolGlyph {

// Draws the symbol centred in rect, its strokes scaled to the rect's smaller side.
void paint(QPainter &painter, const QRectF &rect, const QString &symbol, const QColor &color, bool bold = false);

} // namespace SymbolGlyph

} // namespace pondry
