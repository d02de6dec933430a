/*
 * Draws cards, thumbnails, count badges and gradient pills straight onto a painter, and supplies
 * the colours and fonts that go with them. Cards and thumbnails pass through cachedDrawing, which
 * keeps the finished picture in QPixmapCache under the caller's key, so that key has to name
 * whatever changes the look. The outline cache and the badge widget are shared between calls
 * without a lock, so painting belongs on the GUI thread. Painter changes are undone before
 * returning, except in scaleAbout and appearing, whose effect stays for what the caller paints
 * next.
 */
#include "ShelfViews/CellPainting.h"

#include "Common/CardStyle.h"
#include "Common/Palette.h"
#include "Common/CountBadge.h"
#include "Common/Shadow.h"
#include "ShelfViews/ShelfSymbol.h"
#include "ShelfViews/ThumbnailStore.h"

#include <QApplication>
#include <QBitmap>
#include <QHash>
#include <QRegion>
#include <QTransform>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>

#include <algorithm>
#include <cmath>

namespace pondry::CellPainting {

// A file's icon has see-through margins that must not cast a shadow; photos are opaque and take
// the quick way.
QPainterPath opaqueOutline(const QPixmap &image, const QRectF &target)
{
    QPainterPath shape;
    if (!image.hasAlphaChannel()) {
        shape.addRect(target);
        return shape;
    }
    static QHash<qint64, QPainterPath> cache;
    auto found = cache.constFind(image.cacheKey());
    if (found == cache.cend()) {
        // Tested before inserting, so the cache tops out at 65 outlines and then starts again from
        // empty.
        if (cache.size() > 64)
            cache.clear();
        QPainterPath unit;
        // The region traces the set bits of a one-bit mask, so the outline is in the image's own
        // pixels and one cached copy serves targets of different sizes.
        unit.addRegion(QRegion(QBitmap::fromImage(image.toImage().createAlphaMask())));
        found = cache.insert(image.cacheKey(), unit);
    }
    // Points are scaled first and moved second, the reverse of the call order. With a 128 pixel
    // wide image and a target 64 wide, pixel column 32 lands 16 to the right of the target's left
    // edge.
    QTransform toTarget;
    toTarget.translate(target.left(), target.top());
    toTarget.scale(target.width() / image.width(), target.height() / image.height());
    return toTarget.map(*found);
}

void cachedDrawing(QPainter &painter, const QRectF &rect, qreal margin, const QString &key,
                   const std::function<void(QPainter &, const QRectF &)> &draw)
{
    const QTransform world = painter.worldTransform();
    // The cached picture is made unscaled and upright, so it can stand in only under a plain
    // translation; a scaled or rotated painter draws directly.
    if (world.type() > QTransform::TxTranslate || !painter.device()) {
        draw(painter, rect);
        return;
    }
    const qreal ratio = painter.device()->devicePixelRatioF();
    const QRectF area = rect.adjusted(-margin, -margin, margin, margin);
    // At ratio 2, a corner at x 10.3 is device pixel 20.6: whole is 20 and the phase 0.6 rounds to
    // 0.5. A fraction of 0.9 rounds up to a phase of 1, which is why the phase is added to the
    // pixmap's size below.
    const QPointF device = world.map(area.topLeft()) * ratio;
    const QPointF whole(std::floor(device.x()), std::floor(device.y()));
    // Quarter pixels keep edges within a hair of where direct painting puts them, with few copies.
    const QPointF phase(std::round((device.x() - whole.x()) * 4) / 4, std::round((device.y() - whole.y()) * 4) / 4);
    const QSize pixels(int(std::ceil(area.width() * ratio + phase.x())), int(std::ceil(area.height() * ratio + phase.y())));
    if (pixels.isEmpty())
        return;
    const QString full = key + QStringLiteral("|%1x%2@%3+%4,%5")
                                   .arg(pixels.width())
                                   .arg(pixels.height())
                                   .arg(ratio)
                                   .arg(phase.x())
                                   .arg(phase.y());
    QPixmap pixmap;
    if (!QPixmapCache::find(full, &pixmap)) {
        pixmap = QPixmap(pixels);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        {
            QPainter p(&pixmap);
            p.setRenderHints(painter.renderHints());
            // Puts the area's corner phase device pixels inside the pixmap, so draw can keep using
            // the caller's coordinates for rect.
            p.translate(phase / ratio - area.topLeft());
            draw(p, rect);
        }
        QPixmapCache::insert(full, pixmap);
    }
    painter.save();
    // The position already includes the world translation, and without a transform the pixmap
    // lands on whole device pixels and is copied unblurred. The painter's opacity still applies
    // here, so callers need not put it in the key.
    painter.resetTransform();
    painter.drawPixmap(whole / ratio, pixmap);
    painter.restore();
}

void card(QPainter &painter, const QRectF &rect, const CardStyle &style, const QPalette &palette)
{
    const CardStyle::Look look = style.look(palette);
    // Built from the resolved colours rather than the palette, so a palette change that alters
    // them leads to a new picture. The position is left out, which lets equal cards share one.
    QString key = QStringLiteral("pondry.card|%1|%2|%3|%4|%5x%6")
                      .arg(look.fill.rgba())
                      .arg(look.border.rgba())
                      .arg(look.borderWidth)
                      .arg(style.radius)
                      .arg(rect.width())
                      .arg(rect.height());
    // Whatever the style paints beyond the margin is cut off by the pixmap's edge, so the margin
    // has to grow with the shadow.
    qreal margin = 1;
    if (look.shadow.isVisible()) {
        key += QStringLiteral("|%1|%2|%3,%4")
                   .arg(look.shadow.color.rgba())
                   .arg(look.shadow.blur)
                   .arg(look.shadow.offset.x())
                   .arg(look.shadow.offset.y());
        margin += 2 * look.shadow.reach();
    }
    cachedDrawing(painter, rect, margin, key, [&](QPainter &p, const QRectF &r) { style.paint(p, r, palette); });
}

// Draws nothing when the store returns a null pixmap, but returns the store's key for this path
// and size either way.
QString thumbnail(QPainter &painter, const QPointF &center, const QString &path, qreal size, qreal opacity,
                  const Shadow *shadow)
{
    const QPixmap pixmap = ThumbnailStore::shared().thumbnail(path, size);
    if (!pixmap.isNull()) {
        QSizeF natural = pixmap.deviceIndependentSize();
        if (natural.isEmpty())
            natural = QSizeF(size, size);
        // A 200 by 100 image with size 64 becomes 64 by 32, centred on the given point; smaller
        // images are enlarged to fit.
        const QSizeF fitted = natural.scaled(QSizeF(size, size), Qt::KeepAspectRatio);
        const QRectF target(center.x() - fitted.width() / 2, center.y() - fitted.height() / 2, fitted.width(),
                            fitted.height());
        painter.save();
        painter.setOpacity(painter.opacity() * opacity);
        // The image scaled to its place once, with its shadow: painting it is then a copy.
        QString key = QStringLiteral("pondry.thumbnail|%1|%2x%3").arg(pixmap.cacheKey()).arg(fitted.width()).arg(fitted.height());
        qreal margin = 0;
        if (shadow) {
            key += QStringLiteral("|%1|%2|%3,%4")
                       .arg(shadow->color.rgba())
                       .arg(shadow->blur)
                       .arg(shadow->offset.x())
                       .arg(shadow->offset.y());
            margin = 2 * shadow->reach();
        }
        cachedDrawing(painter, target, margin, key, [&](QPainter &p, const QRectF &r) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            if (shadow)
                shadow->paint(p, opaqueOutline(pixmap, r));
            // The source rectangle counts the pixmap's real pixels, not its device independent
            // size, so the whole image is drawn at any pixel ratio.
            p.drawPixmap(r, pixmap, QRectF(QPointF(0, 0), pixmap.size()));
        });
        painter.restore();
    }
    return ThumbnailStore::key(path, size);
}

QColor primary(const QPalette &palette)
{
    return palette.color(QPalette::WindowText);
}

QColor secondary(const QPalette &palette)
{
    return Palette::withOpacity(palette.color(QPalette::WindowText), 0.62);
}

QColor red(const QPalette &palette)
{
    return Palette::isDark(palette) ? QColor(255, 69, 58) : QColor(255, 59, 48);
}

QFont font(qreal pixelSize, QFont::Weight weight)
{
    QFont f = QApplication::font();
    // Qt accepts only pixel sizes above zero, so a request such as 0.4 becomes 1.
    f.setPixelSize(std::max(1, qRound(pixelSize)));
    f.setWeight(weight);
    return f;
}

void countBadge(QPainter &painter, const QPointF &center, int count, qreal size)
{
    // One badge widget drawn wherever a cell needs it: cells are painted, not widgets.
    static CountBadge *badge = new CountBadge;
    badge->setCount(count);
    badge->setFontSize(size);
    // The badge still has the previous cell's size; the centring below needs the one for this
    // count and font.
    badge->resize(badge->sizeHint());
    painter.save();
    painter.translate(center - QPointF(badge->width() / 2.0, badge->height() / 2.0));
    // Leaving out DrawWindowBackground keeps the widget's background from covering the cell around
    // the badge.
    badge->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.restore();
}

// The width is padding, a square symbol of pixelSize, a gap of 4, the text and padding again: 8 +
// 12 + 4 + 30 + 8 = 62 for 12 pixel text 30 wide. warmPill repeats the symbol, gap and font, so
// change both together.
QSizeF warmPillSize(const QString &text, qreal pixelSize, qreal padX, qreal padY)
{
    const QFontMetricsF metrics(font(pixelSize, QFont::DemiBold));
    return {padX + pixelSize + 4 + metrics.horizontalAdvance(text) + padX, padY + metrics.height() + padY};
}

void warmPill(QPainter &painter, const QRectF &rect, const QString &symbol, const QString &text, qreal pixelSize)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    capsule.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    Shadow{QColor(0, 0, 0, 84), 2, QPointF(0, 1)}.paint(painter, capsule);
    painter.fillPath(capsule, Palette::warmGradient(rect));
    const QFont f = font(pixelSize, QFont::DemiBold);
    const QFontMetricsF metrics(f);
    const qreal contentWidth = pixelSize + 4 + metrics.horizontalAdvance(text);
    // Centring brings the padding back: in a 62 wide rect, content of 46 starts 8 from the left. A
    // rect narrower than the content makes it start outside the capsule, as nothing is elided.
    const qreal x = rect.center().x() - contentWidth / 2;
    ShelfSymbol::paint(painter, QRectF(x, rect.center().y() - pixelSize / 2, pixelSize, pixelSize), symbol, Qt::white,
                       true);
    painter.setFont(f);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(x + pixelSize + 4, rect.top(), contentWidth, rect.height()),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
    painter.restore();
}

// Keeps center in place, so at scale 2 a point 5 to its right moves to 10. The transform is not
// restored, so callers save the painter first if they need it back.
void scaleAbout(QPainter &painter, const QPointF &center, qreal scale)
{
    if (scale == 1.0)
        return;
    painter.translate(center);
    painter.scale(scale, scale);
    painter.translate(-center);
}

// Only the opacity is clamped: from 0.8, a level of 1.1 gives full opacity and a scale of 1.02, so
// an overshooting animation can still grow past its final size. While the scale differs from 1,
// cachedDrawing paints directly instead of using its cache.
void appearing(QPainter &painter, const QPointF &center, qreal level, qreal fromScale)
{
    painter.setOpacity(painter.opacity() * std::clamp(level, 0.0, 1.0));
    scaleAbout(painter, center, fromScale + (1 - fromScale) * level);
}

} // namespace pondry::CellPainting
