/*
 * Lays out and paints a list row without keeping any state of its own. overlayRect(),
 * chevronRect() and zones() give the click areas, and paint() places its badges from overlayRect()
 * and zones(), so what is drawn and what can be clicked stay together. paint() works inwards from
 * the right edge: chevron, then badges or the size text, each moving `right`, and the name gets
 * what remains.
 */
#include "ShelfViews/ListRow.h"

#include "Common/Palette.h"
#include "ShelfViews/CellPainting.h"
#include "ShelfViews/CornerBadge.h"
#include "ShelfViews/GridCell.h"
#include "ShelfViews/SizeStore.h"
#include "ShelfViews/ShelfSymbol.h"
#include "model/FileSize.h"
#include "model/ShelfItem.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace pondry {

// A folder row 300 wide is split at 278: the overlay covers 0 to 278 and the chevron button 278 to
// 300.
QRectF ListRow::overlayRect(const QSizeF &row, bool folder)
{
    return {0, 0, row.width() - (folder ? chevronWidth : 0), row.height()};
}

QRectF ListRow::chevronRect(const QSizeF &row, bool folder)
{
    if (!folder)
        return {};
    return {row.width() - chevronWidth, 0, chevronWidth, row.height()};
}

// The rectangles count back from the overlay's right edge. For a 278 by 40 overlay they span 222
// to 246 and 250 to 274, from y 9 to 31. The remove badge is last, and paint() relies on the first
// being the leftmost.
QList<EntryZone> ListRow::zones(const QSizeF &overlay, bool peeked, bool missing)
{
    if (!peeked)
        return {};
    const qreal w = overlay.width();
    const qreal y = (overlay.height() - 22) / 2;
    return {{QRectF(w - 56, y, 24, 22), missing ? EntryZone::Action::locate : EntryZone::Action::quickLook},
            {QRectF(w - 28, y, 24, 22), EntryZone::Action::remove}};
}

QStringList ListRow::paint(QPainter &painter, const QRectF &rect, const ShelfItem &item, const State &state,
                           const QPalette &palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    // Selection wins over the peek for the plate, while the badges below depend on the peek alone.
    if (state.selected) {
        painter.fillPath(plate, Palette::withOpacity(Palette::accent().resolve(palette), 0.16));
        painter.setPen(QPen(Palette::accent().resolve(palette), 1));
        painter.drawPath(plate);
    } else if (state.peeked) {
        painter.fillPath(plate, Palette::withOpacity(CellPainting::primary(palette), 0.08));
    }

    const QRectF content = rect.adjusted(7, 4, -7, -4);
    const QString key = CellPainting::thumbnail(painter, QPointF(content.left() + 16, content.center().y()),
                                                item.url.toLocalFile(), 32, state.missing ? 0.35 : 1.0);
    qreal right = content.right();
    if (state.folder) {
        right -= 7; // the chevron's own width
        ShelfSymbol::paint(painter, QRectF(right, content.center().y() - 6, 7, 12), QStringLiteral("chevron.right"),
                           CellPainting::secondary(palette), true);
        // In a row 300 wide the glyph fills 286 to 293, and this gap brings `right` to 278, the
        // edge of the overlay.
        right -= 8;
    }

    const QRectF overlay = overlayRect(rect.size(), state.folder).translated(rect.topLeft());
    if (state.peeked) {
        const QList<EntryZone> badges = zones(overlay.size(), true, state.missing);
        right = overlay.left() + badges.first().rect.left();
        for (const EntryZone &zone : badges) {
            const bool remove = zone.action == EntryZone::Action::remove;
            const QString symbol = remove ? QStringLiteral("xmark")
                                   : state.missing ? QStringLiteral("magnifyingglass")
                                                   : QStringLiteral("eye");
            CornerBadge{symbol, remove}.paint(painter, GridCell::badgeRect(zone).translated(overlay.topLeft()), palette);
        }
    } else {
        QString text;
        QColor colour = CellPainting::secondary(palette);
        if (state.missing) {
            text = QCoreApplication::translate("ListRow", "Missing");
            colour = Palette::orange().resolve(palette);
        } else {
            const SizeStore::Total size = SizeStore::shared().totalSize({item.url});
            text = size.incomplete ? QStringLiteral("…") : FileSize::formatted(size.bytes);
        }
        const QFont font = CellPainting::font(10);
        const qreal width = QFontMetricsF(font).horizontalAdvance(text) + 1;
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(QRectF(right - width, content.top(), width, content.height()),
                         Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, text);
        right -= width;
    }

    const qreal nameLeft = content.left() + 32 + 8;
    // Never negative, however narrow the row. In a peeked folder row 300 wide the name starts at
    // 47 and `right` is 222, which leaves 167.
    const qreal nameWidth = std::max<qreal>(0, right - 8 - nameLeft);
    const QFont nameFont = CellPainting::font(12);
    painter.setFont(nameFont);
    painter.setPen(state.missing ? CellPainting::secondary(palette) : CellPainting::primary(palette));
    // Cutting in the middle keeps the file's extension readable.
    painter.drawText(QRectF(nameLeft, content.top(), nameWidth, content.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetricsF(nameFont).elidedText(item.fileName(), Qt::ElideMiddle, nameWidth));
    painter.restore();
    return {key};
}

} // namespace pondry
