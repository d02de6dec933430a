#include "ShelfViews/GroupRow.h"

#include "Common/Palette.h"
#include "ShelfViews/CellPainting.h"
#include "ShelfViews/ShelfSymbol.h"
#include "model/ItemGroup.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace pondry {

QList<EntryZone> GroupRow::zones(const QSizeF &row, bool peeked)
{
    if (!peeked)
        return {};
    return {{QRectF(row.width() - spreadWidth, 0, spreadWidth, row.height()), EntryZone::Action::spread}};
}

QStringList GroupRow::paint(QPainter &painter, const QRectF &rect, const ItemGroup &group, const State &state,
                            const QPalette &palette)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(rect, 5, 5);
    if (state.peeked || state.targeted)
        painter.fillPath(plate, Palette::withOpacity(CellPainting::primary(palette), 0.08));
    if (state.targeted) {
        painter.setPen(QPen(Palette::accent().resolve(palette), 1.5));
        painter.drawRoundedRect(rect.adjusted(0.75, 0.75, -0.75, -0.75), 5, 5);
    }

    const QRectF content = rect.adjusted(6, 3, -6, -3);
    QStringList keys;
    // The pair is 38 wide and 31 high: the second thumbnail lies 5 right and 3 up of the first.
    const QPointF first(content.left() + 14, content.center().y() + 1.5);
    for (int i = 0; i < shownThumbnails(group.items.size()); ++i)
        keys.append(CellPainting::thumbnail(painter, first + thumbnailOffset(i), group.items.at(i).url.toLocalFile(),
                                            28));

    qreal right = content.right();
    if (state.peeked) {
        const QString text = QCoreApplication::translate("GroupRow", "Spread out");
        const QSizeF pill = CellPainting::warmPillSize(text, 10, 8, 3);
        CellPainting::warmPill(painter,
                               QRectF(right - pill.width(), content.center().y() - pill.height() / 2, pill.width(),
                                      pill.height()),
                               QStringLiteral("arrow.left.and.right"), text, 10);
        right -= pill.width();
    } else {
        ShelfSymbol::paint(painter, QRectF(right - 7, content.center().y() - 6, 7, 12), QStringLiteral("chevron.right"),
                           CellPainting::secondary(palette), true);
        right -= 7;
    }

    qreal x = content.left() + 38 + 8;
    const QFont nameFont = CellPainting::font(12, QFont::Medium);
    const QFontMetricsF metrics(nameFont);
    // The name gives way before the count does.
    const qreal badgeRoom = 36;
    const qreal nameWidth = std::max<qreal>(0, std::min(metrics.horizontalAdvance(group.name) + 1, right - 8 - badgeRoom - 8 - x));
    painter.setFont(nameFont);
    painter.setPen(CellPainting::primary(palette));
    painter.drawText(QRectF(x, content.top(), nameWidth, content.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(group.name, Qt::ElideMiddle, nameWidth));
    x += nameWidth + 8;
    CellPainting::countBadge(painter, QPointF(x + 10, content.center().y()), group.items.size(), 9);
    painter.restore();
    return keys;
}

} // namespace pondry
