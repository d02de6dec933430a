#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRectF>
#include <QString>

#include <functional>

class QPainter;
class QPainterPath;
class QPixmap;

namespace pondry {

struct CardStyle;
struct Shadow;

// What the cells and rows share when they draw: a file's preview fitted into a square, and the
// colours the design names that the palette lacks.
namespace CellPainting {

// The shared store's image for the path at `size`, kept in proportion and centred in the square
// of that side around `center`. Returns the store's key, so that the caller can repaint when it
// arrives.
QString thumbnail(QPainter &painter, const QPointF &center, const QString &path, qreal size, qreal opacity = 1.0,
                  const Shadow *shadow = nullptr);
// Paints what `draw` paints into rect, and up to `margin` around it, from a pixmap kept in the
// application's pixmap cache under `key` plus the size, screen scale and sub-pixel position, so
// that scrolling blits what anti-aliased paths and scaled images would otherwise redo each frame.
// The key must name everything that changes the drawing. A painter that turns or scales paints
// directly.
void cachedDrawing(QPainter &painter, const QRectF &rect, qreal margin, const QString &key,
                   const std::function<void(QPainter &, const QRectF &)> &draw);
// A cell's card, from the pixmap cache.
void card(QPainter &painter, const QRectF &rect, const CardStyle &style, const QPalette &palette);
// The shape of the opaque part of an image drawn into target, which is what casts a shadow.
QPainterPath opaqueOutline(const QPixmap &image, const QRectF &target);

QColor primary(const QPalette &palette);
QColor secondary(const QPalette &palette);
// The desktop's standard red, for destructive badges.
QColor red(const QPalette &palette);
// The desktop's font at a size in device-independent pixels.
QFont font(qreal pixelSize, QFont::Weight weight = QFont::Normal);
// Draws text in a capsule filled with the warm gradient (the "Spread out" pill), symbol first.
void warmPill(QPainter &painter, const QRectF &rect, const QString &symbol, const QString &text, qreal pixelSize);
// The shared count badge, centred on `center`.
void countBadge(QPainter &painter, const QPointF &center, int count, qreal size);
// Scales the painter about `center` by `scale`.
void scaleAbout(QPainter &painter, const QPointF &center, qreal scale);
// Sets the painter up for a decoration that comes and goes with `level` (0 gone, 1 there): it
// fades and grows from `fromScale` about `center`. Between save and restore.
void appearing(QPainter &painter, const QPointF &center, qreal level, qreal fromScale);
// The size of that pill with the given padding around its content.
QSizeF warmPillSize(const QString &text, qreal pixelSize, qreal padX, qreal padY);

} // namespace CellPainting

} // namespace pondry
