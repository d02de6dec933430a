/*
 * Paints a named symbol by picking a branch that strokes or fills simple shapes in a unit square,
 * which is scaled to the target rectangle. A name without a branch is drawn from a pixmap instead,
 * and the painter's state is put back at the end.
 */
#include "ShelfViews/SymbolGlyph.h"

#include "Common/SymbolIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <cmath>

namespace pondry::SymbolGlyph {

void paint(QPainter &painter, const QRectF &rect, const QString &symbol, const QColor &color, bool bold)
{
    // The largest centred square: a rect of 40 by 20 at the origin gives s = 20 and a box from x =
    // 10 to 30, so at(0.5, 0.5) is (20, 10).
    const qreal s = std::min(rect.width(), rect.height());
    const QRectF box(rect.center().x() - s / 2, rect.center().y() - s / 2, s, s);
    const auto at = [&](qreal x, qreal y) { return QPointF(box.left() + x * s, box.top() + y * s); };

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Strokes never get thinner than one unit: at s = 8 the regular width of 0.8 becomes 1, while
    // the bold one is 1.12.
    QPen pen(color, std::max(1.0, s * (bold ? 0.14 : 0.1)), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);

    if (symbol == u"xmark") {
        painter.drawLine(at(0.25, 0.25), at(0.75, 0.75));
        painter.drawLine(at(0.75, 0.25), at(0.25, 0.75));
    } else if (symbol == u"chevron.right") {
        painter.drawPolyline(QList<QPointF>{at(0.38, 0.2), at(0.66, 0.5), at(0.38, 0.8)});
    } else if (symbol == u"eye") {
        QPainterPath eye;
        eye.moveTo(at(0.08, 0.5));
        // A quadratic curve goes only halfway to its control point, so the lids peak at 0.29 and
        // 0.71 of the height, not at 0.08 and 0.92.
        eye.quadTo(at(0.5, 0.08), at(0.92, 0.5));
        eye.quadTo(at(0.5, 0.92), at(0.08, 0.5));
        painter.drawPath(eye);
        painter.setBrush(color);
        painter.drawEllipse(at(0.5, 0.5), s * 0.1, s * 0.1);
    } else if (symbol == u"magnifyingglass") {
        painter.drawEllipse(at(0.42, 0.42), s * 0.24, s * 0.24);
        // The handle starts just outside the lens: the circle's rim on the diagonal lies at about
        // 0.42 + 0.17 = 0.59.
        painter.drawLine(at(0.6, 0.6), at(0.84, 0.84));
    } else if (symbol == u"questionmark.circle.fill") {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(box.adjusted(s * 0.04, s * 0.04, -s * 0.04, -s * 0.04));
        QFont font = painter.font();
        // A font's pixel size must be above zero, which a tiny box would otherwise round down to.
        font.setPixelSize(std::max(1, qRound(s * 0.72)));
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(box, Qt::AlignCenter, QStringLiteral("?"));
    } else if (symbol == u"arrow.left.and.right") {
        painter.drawLine(at(0.1, 0.5), at(0.9, 0.5));
        painter.drawPolyline(QList<QPointF>{at(0.28, 0.32), at(0.1, 0.5), at(0.28, 0.68)});
        painter.drawPolyline(QList<QPointF>{at(0.72, 0.32), at(0.9, 0.5), at(0.72, 0.68)});
    } else if (symbol == u"square.grid.2x2") {
        // A width of its own, whatever bold says: the squares are 0.12 apart, and a bold stroke of
        // 0.14 would close that gap.
        pen.setWidthF(std::max(1.0, s * 0.09));
        painter.setPen(pen);
        for (const qreal x : {0.12, 0.56})
            for (const qreal y : {0.12, 0.56})
                painter.drawRoundedRect(QRectF(at(x, y), QSizeF(s * 0.32, s * 0.32)), s * 0.06, s * 0.06);
    } else if (symbol == u"list.bullet") {
        for (const qreal y : {0.22, 0.5, 0.78}) {
            painter.drawLine(at(0.36, y), at(0.9, y));
            // The bullet changes pen and brush, so both are restored before the next row's line is
            // stroked.
            painter.save();
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawEllipse(at(0.14, y), s * 0.07, s * 0.07);
            painter.restore();
        }
    } else if (symbol == u"slider.horizontal.3") {
        const qreal knobs[] = {0.7, 0.3, 0.55};
        int i = 0;
        for (const qreal y : {0.22, 0.5, 0.78}) {
            painter.drawLine(at(0.08, y), at(0.92, y));
            painter.save();
            // The pen stays on, so each knob is wider than its radius by half a stroke.
            painter.setBrush(painter.pen().color());
            painter.drawEllipse(at(knobs[i++], y), s * 0.08, s * 0.08);
            painter.restore();
        }
    } else {
        // Drawn for the device's pixel ratio at a whole-number size, so bold has no effect here.
        const QPixmap pixmap = SymbolIcon::pixmap(symbol, qRound(s), color, painter.device()->devicePixelRatioF());
        painter.drawPixmap(box.topLeft(), pixmap);
    }
    painter.restore();
}

} // namespace pondry::SymbolGlyph
