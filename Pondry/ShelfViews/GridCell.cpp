/*
 * Draws one grid cell: card, thumbnail, name and the marks of a missing file, all under one
 * scaling about the cell's centre that follows the lift. The heights of the parts are added up
 * before the thumbnail is drawn, so that the stack can be centred vertically. The click zones also
 * place the painted badges, which keeps the two together.
 */
#include "ShelfViews/GridCell.h"

#include "Common/CardStyle.h"
#include "Common/Palette.h"
#include "ShelfViews/CellPainting.h"
#include "ShelfViews/CornerBadge.h"
#include "ShelfViews/ShelfSymbol.h"
#include "model/ShelfItem.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

namespace pondry {

namespace {

// Up to two lines; a name longer than that keeps its start and its end (the extension), the cut
// falling in the second line.
QStringList nameLines(const QString &name, const QFont &font, qreal width)
{
    QTextLayout layout(name, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QPair<int, int>> spans;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the line's length is read, as it decides where the text
        // breaks.
        line.setLineWidth(width);
        spans.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    if (spans.size() <= 1)
        return {name};
    const QString first = name.mid(spans[0].first, spans[0].second);
    // Takes everything after the first line, not only the second line's span, so that elidedText
    // sees the whole remainder and can keep the extension; a remainder that fits comes back uncut.
    const QString rest = name.mid(spans[1].first);
    return {first, QFontMetricsF(font).elidedText(rest, Qt::ElideMiddle, width)};
}

} // namespace

QList<EntryZone> GridCell::zones(const QSizeF &size, bool peeked, bool missing)
{
    if (!peeked)
        return {};
    const qreal w = size.width();
    // Both lie 3 in from the top and from their own side: in a cell 84 wide, remove spans x 57 to
    // 81.
    return {{QRectF(3, 3, 24, 24), missing ? EntryZone::Action::locate : EntryZone::Action::quickLook},
            {QRectF(w - 27, 3, 24, 24), EntryZone::Action::remove}};
}

QRectF GridCell::badgeRect(const EntryZone &zone)
{
    // Shares the zone's centre, so the badge's size can differ from that of the clickable area.
    const QPointF c = zone.rect.center();
    return {c.x() - CornerBadge::side / 2, c.y() - CornerBadge::side / 2, CornerBadge::side, CornerBadge::side};
}

QStringList GridCell::paint(QPainter &painter, const QRectF &rect, const ShelfItem &item, const State &state,
                            const QPalette &palette)
{
    const qreal side = rect.width();
    const qreal lift = state.liftLevel();
    painter.save();
    CellPainting::scaleAbout(painter, rect.center(), 1 + (peekScale - 1) * lift);
    CellPainting::card(painter, rect, CardStyle{state.selected, state.peeked, false, Palette::cornerRadius}, palette);

    const qreal thumbSide = side * 0.66;
    // Chosen before the name is broken into lines, since DemiBold runs wider and must be measured
    // as it is drawn.
    const QFont nameFont = CellPainting::font(11, state.selected ? QFont::DemiBold : QFont::Normal);
    const QStringList lines = nameLines(item.fileName(), nameFont, side - 8);
    const qreal lineHeight = QFontMetricsF(nameFont).height();
    const bool showLocate = state.missing && !state.peeked;
    const QFont locateFont = CellPainting::font(9, QFont::DemiBold);
    // The 4 is the gap above the word, taken off again where the word is drawn. While peeked, the
    // top left badge stands for locate instead.
    const qreal locateHeight = showLocate ? 4 + QFontMetricsF(locateFont).height() : 0;
    const qreal contentHeight = thumbSide + 4 + lines.size() * lineHeight + locateHeight;
    qreal y = rect.center().y() - contentHeight / 2;

    const QPointF thumbCenter(rect.center().x(), y + thumbSide / 2);
    const QString key = CellPainting::thumbnail(painter, thumbCenter, item.url.toLocalFile(), thumbSide,
                                                state.missing ? 0.35 : 1.0);
    if (state.missing) {
        const QRectF mark(thumbCenter.x() + thumbSide / 2 - 14, thumbCenter.y() + thumbSide / 2 - 14, 14, 14);
        ShelfSymbol::paint(painter, mark, QStringLiteral("questionmark.circle.fill"), Palette::orange().resolve(palette));
    }
    y += thumbSide + 4;

    painter.setFont(nameFont);
    painter.setPen(state.missing ? CellPainting::secondary(palette) : CellPainting::primary(palette));
    for (const QString &line : lines) {
        painter.drawText(QRectF(rect.left() + 4, y, side - 8, lineHeight), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                         line);
        y += lineHeight;
    }
    if (showLocate) {
        painter.setFont(locateFont);
        painter.setPen(Palette::accent().resolve(palette));
        painter.drawText(QRectF(rect.left(), y + 4, side, locateHeight - 4), Qt::AlignHCenter | Qt::AlignTop,
                         QCoreApplication::translate("GridCell", "Locate…"));
    }

    // The badges come and go with the lift, growing from small.
    for (const EntryZone &zone : zones(rect.size(), lift > 0, state.missing)) {
        // Asking for zones by lift rather than by state.peeked keeps the badges drawn while a cell
        // no longer peeked sinks back.
        const bool remove = zone.action == EntryZone::Action::remove;
        const QString symbol = remove ? QStringLiteral("xmark")
                               : state.missing ? QStringLiteral("magnifyingglass")
                                               : QStringLiteral("eye");
        const QRectF badge = badgeRect(zone).translated(rect.topLeft());
        painter.save();
        CellPainting::appearing(painter, badge.center(), lift, 0.4);
        CornerBadge{symbol, remove}.paint(painter, badge, palette);
        painter.restore();
    }
    painter.restore();
    return {key};
}

} // namespace pondry
