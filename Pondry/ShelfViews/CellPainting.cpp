#include "ShelfViews/CellPainting.h"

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
        if (cache.size() > 64)
            cache.clear();
        QPainterPath unit;
        unit.addRegion(QRegion(QBitmap::fromImage(image.toImage().createAlphaMask())));
        found = cache.insert(image.cacheKey(), unit);
    }
    QTransform toTarget;
    toTarget.translate(target.left(), target.top());
    toTarget.scale(target.width() / image.width(), target.height() / image.height());
    return toTarget.map(*found);
}

QString thumbnail(QPainter &painter, const QPointF &center, const QString &path, qreal size, qreal opacity,
                  const Shadow *shadow)
{
    const QPixmap pixmap = ThumbnailStore::shared().thumbnail(path, size);
    if (!pixmap.isNull()) {
        QSizeF natural = pixmap.deviceIndependentSize();
        if (natural.isEmpty())
            natural = QSizeF(size, size);
        const QSizeF fitted = natural.scaled(QSizeF(size, size), Qt::KeepAspectRatio);
        const QRectF target(center.x() - fitted.width() / 2, center.y() - fitted.height() / 2, fitted.width(),
                            fitted.height());
        painter.save();
        painter.setOpacity(painter.opacity() * opacity);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (shadow)
            shadow->paint(painter, opaqueOutline(pixmap, target));
        painter.drawPixmap(target, pixmap, QRectF(QPointF(0, 0), pixmap.size()));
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
    badge->resize(badge->sizeHint());
    painter.save();
    painter.translate(center - QPointF(badge->width() / 2.0, badge->height() / 2.0));
    badge->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.restore();
}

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
    const qreal x = rect.center().x() - contentWidth / 2;
    ShelfSymbol::paint(painter, QRectF(x, rect.center().y() - pixelSize / 2, pixelSize, pixelSize), symbol, Qt::white,
                       true);
    painter.setFont(f);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(x + pixelSize + 4, rect.top(), contentWidth, rect.height()),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
    painter.restore();
}

} // namespace pondry::CellPainting
