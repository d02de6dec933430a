#include "ShelfViews/GroupCell.h"

#include "Common/CardStyle.h"
#include "Common/Palette.h"
#include "Common/Shadow.h"
#include "ShelfViews/CellPainting.h"
#include "ShelfViews/CornerBadge.h"
#include "ShelfViews/GridCell.h"
#include "ShelfViews/ThumbnailStore.h"
#include "model/ItemGroup.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace pondry {

GroupCell::Layer GroupCell::layer(int k, int shown, bool peeked)
{
    const qreal h = k - (shown - 1) * 0.5;
    return {h * (peeked ? 20.0 : 8.0), h * (peeked ? 15.0 : 5.0), 2 * std::abs(h)};
}

QList<EntryZone> GroupCell::zones(const QSizeF &size, bool peeked)
{
    if (!peeked)
        return {};
    const qreal w = size.width();
    const qreal h = size.height();
    return {{QRectF(w / 2 - 46, h - 24, 92, 22), EntryZone::Action::spread},
            {QRectF(w - 27, 3, 24, 24), EntryZone::Action::removeGroup}};
}

QString GroupCell::toolTip(const ItemGroup &group)
{
    return QCoreApplication::translate("GroupCell", "%1 · %2 items. Rest on it to spread it out; click to look inside.")
        .arg(group.name)
        .arg(group.items.size());
}

QStringList GroupCell::paint(QPainter &painter, const QRectF &rect, const ItemGroup &group, const State &state,
                             const QPalette &palette)
{
    const qreal side = rect.width();
    painter.save();
    if (state.peeked) {
        painter.translate(rect.center());
        painter.scale(GridCell::peekScale, GridCell::peekScale);
        painter.translate(-rect.center());
    }
    CellPainting::card(painter, rect, CardStyle{false, state.peeked || state.targeted, state.targeted, Palette::cornerRadius},
                       palette);

    const QFont nameFont = CellPainting::font(11, QFont::Medium);
    const qreal lineHeight = QFontMetricsF(nameFont).height();
    const qreal pileHeight = side * 0.66;
    const qreal top = rect.center().y() - (pileHeight + 4 + lineHeight) / 2;
    const QPointF pileCenter(rect.center().x(), top + pileHeight / 2);

    QStringList keys;
    const int shown = shownMembers(group.items.size());
    const qreal thumbSide = side * 0.5;
    const Shadow shadow{QColor(0, 0, 0, 64), 2, QPointF(0, 1)};
    // The turned, shadowed pile is made once per set of images, then copied on each paint.
    QString pileKey = QStringLiteral("pondry.grouppile|%1|%2").arg(side).arg(state.peeked);
    for (int k = 0; k < shown; ++k) {
        const QString path = group.items.at(k).url.toLocalFile();
        keys.append(ThumbnailStore::key(path, thumbSide));
        pileKey += QLatin1Char('|') + QString::number(ThumbnailStore::shared().thumbnail(path, thumbSide).cacheKey());
    }
    const QRectF pileRect(pileCenter.x() - side / 2, pileCenter.y() - pileHeight / 2, side, pileHeight);
    CellPainting::cachedDrawing(painter, pileRect, side * 0.1, pileKey, [&](QPainter &p, const QRectF &) {
        p.setRenderHint(QPainter::Antialiasing);
        for (int k = 0; k < shown; ++k) {
            const Layer l = layer(k, shown, state.peeked);
            p.save();
            p.translate(pileCenter + QPointF(l.dx, l.dy));
            p.rotate(l.angle);
            CellPainting::thumbnail(p, QPointF(0, 0), group.items.at(k).url.toLocalFile(), thumbSide, 1.0, &shadow);
            p.restore();
        }
    });
    CellPainting::countBadge(painter, pileCenter + QPointF(side * 0.28, side * 0.2), group.items.size(), 10);

    if (!state.peeked) {
        painter.setFont(nameFont);
        painter.setPen(CellPainting::primary(palette));
        const QString name = QFontMetricsF(nameFont).elidedText(group.name, Qt::ElideMiddle, side - 8);
        painter.drawText(QRectF(rect.left() + 4, top + pileHeight + 4, side - 8, lineHeight),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, name);
    } else {
        const QString text = QCoreApplication::translate("GroupCell", "Spread out");
        const QSizeF pill = CellPainting::warmPillSize(text, 10, 9, 4);
        const QRectF pillRect(rect.center().x() - pill.width() / 2, rect.bottom() - 3 - pill.height(), pill.width(),
                              pill.height());
        CellPainting::warmPill(painter, pillRect, QStringLiteral("arrow.left.and.right"), text, 10);
        CornerBadge{QStringLiteral("xmark"), true}.paint(painter, GridCell::badgeRect(zones(rect.size(), true).at(1)).translated(rect.topLeft()), palette);
    }
    painter.restore();
    return keys;
}

} // namespace pondry
