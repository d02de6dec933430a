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
    return layer(k, shown, peeked ? 1.0 : 0.0);
}

GroupCell::Layer GroupCell::layer(int k, int shown, qreal fanned)
{
    const qreal h = k - (shown - 1) * 0.5;
    return {h * (8.0 + 12.0 * fanned), h * (5.0 + 10.0 * fanned), 2 * std::abs(h)};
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
    const qreal lift = state.liftLevel();
    // Steps of the fan while it opens or closes, so that the pile's cache holds a few drawings.
    const qreal fan = std::round(lift * 20) / 20;
    painter.save();
    CellPainting::scaleAbout(painter, rect.center(), 1 + (GridCell::peekScale - 1) * lift);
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
    QString pileKey = QStringLiteral("pondry.grouppile|%1|%2").arg(side).arg(fan);
    for (int k = 0; k < shown; ++k) {
        const QString path = group.items.at(k).url.toLocalFile();
        keys.append(ThumbnailStore::key(path, thumbSide));
        pileKey += QLatin1Char('|') + QString::number(ThumbnailStore::shared().thumbnail(path, thumbSide).cacheKey());
    }
    const QRectF pileRect(pileCenter.x() - side / 2, pileCenter.y() - pileHeight / 2, side, pileHeight);
    CellPainting::cachedDrawing(painter, pileRect, side * 0.1, pileKey, [&](QPainter &p, const QRectF &) {
        p.setRenderHint(QPainter::Antialiasing);
        for (int k = 0; k < shown; ++k) {
            const Layer l = layer(k, shown, fan);
            p.save();
            p.translate(pileCenter + QPointF(l.dx, l.dy));
            p.rotate(l.angle);
            CellPainting::thumbnail(p, QPointF(0, 0), group.items.at(k).url.toLocalFile(), thumbSide, 1.0, &shadow);
            p.restore();
        }
    });
    CellPainting::countBadge(painter, pileCenter + QPointF(side * 0.28, side * 0.2), group.items.size(), 10);

    // The name gives way to the "Spread out" pill as the cell lifts.
    if (lift < 1) {
        painter.save();
        painter.setOpacity(painter.opacity() * (1 - lift));
        painter.setFont(nameFont);
        painter.setPen(CellPainting::primary(palette));
        const QString name = QFontMetricsF(nameFont).elidedText(group.name, Qt::ElideMiddle, side - 8);
        painter.drawText(QRectF(rect.left() + 4, top + pileHeight + 4, side - 8, lineHeight),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, name);
        painter.restore();
    }
    if (lift > 0) {
        const QString text = QCoreApplication::translate("GroupCell", "Spread out");
        const QSizeF pill = CellPainting::warmPillSize(text, 10, 9, 4);
        const QRectF pillRect(rect.center().x() - pill.width() / 2, rect.bottom() - 3 - pill.height(), pill.width(),
                              pill.height());
        painter.save();
        CellPainting::appearing(painter, pillRect.center(), lift, 0.5);
        CellPainting::warmPill(painter, pillRect, QStringLiteral("arrow.left.and.right"), text, 10);
        painter.restore();
        const QRectF badge = GridCell::badgeRect(zones(rect.size(), true).at(1)).translated(rect.topLeft());
        painter.save();
        CellPainting::appearing(painter, badge.center(), lift, 0.4);
        CornerBadge{QStringLiteral("xmark"), true}.paint(painter, badge, palette);
        painter.restore();
    }
    painter.restore();
    return keys;
}

} // namespace pondry
