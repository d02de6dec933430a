/*
 * Paints one shelf as a single-line button and turns a click into linkActivated, carrying the link
 * built once in the constructor. Painting goes from left to right: symbol, shortened name, count,
 * drag symbol. nameRect and paintEvent each work out the right-hand side from the same constants
 * and the count's width, so a change to one layout must be matched in the other.
 */
#include "RecentShelfRow.h"

#include "WidgetSymbol.h"

#include <QPainter>
#include <QPalette>

namespace pondry {

namespace {

constexpr int iconSide = 14;
constexpr int gap = 6;
constexpr int padding = 4;

} // namespace

RecentShelfRow::RecentShelfRow(const ShelfSnapshot &shelf, QWidget *parent)
    : QAbstractButton(parent)
    , m_shelf(shelf)
{
    // Pondry writes UUIDs; anything else that does not form a URL leaves the row without a link.
    const QUrl link(QStringLiteral("pondry://shelf/drag?id=") + shelf.id, QUrl::StrictMode);
    if (link.isValid())
        m_link = link;
    // Without a valid link m_link stays an empty QUrl, which is invalid, so the row is disabled
    // and emits no clicks.
    setEnabled(m_link.isValid());
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the row when the pointer enters or leaves; the highlight in paintEvent
    // depends on it.
    setAttribute(Qt::WA_Hover);
    setToolTip(shelf.name);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_link.isValid())
            emit linkActivated(m_link);
    });
}

QString RecentShelfRow::symbol() const
{
    return m_shelf.pinned ? QStringLiteral("pin.fill") : QStringLiteral("square.stack");
}

QString RecentShelfRow::countText() const
{
    return QString::number(m_shelf.count);
}

QRect RecentShelfRow::nameRect() const
{
    const int countWidth = fontMetrics().horizontalAdvance(countText());
    const int left = padding + iconSide + gap;
    // At width 200 with a count 20 pixels wide, left is 24 and right is 150, leaving 126 for the
    // name. A row too narrow gives width zero, not a negative one.
    const int right = width() - padding - iconSide - gap - countWidth - gap;
    return QRect(left, 0, qMax(0, right - left), height());
}

QString RecentShelfRow::shownName() const
{
    QString oneLine = m_shelf.name;
    // Line breaks are replaced before measuring, so the name is cut as the single line that is
    // drawn.
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return fontMetrics().elidedText(oneLine, Qt::ElideRight, nameRect().width());
}

QSize RecentShelfRow::sizeHint() const
{
    return QSize(200, qMax(iconSide, fontMetrics().height()) + 2 * padding);
}

void RecentShelfRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse() && isEnabled()) {
        QColor hover = palette().color(QPalette::Highlight);
        hover.setAlphaF(0.18f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(hover);
        painter.drawRoundedRect(QRectF(rect()), 5, 5);
    }
    const int iconTop = (height() - iconSide) / 2;
    WidgetSymbol::icon(symbol()).paint(&painter, QRect(padding, iconTop, iconSide, iconSide));

    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(nameRect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shownName());

    const QColor secondary = palette().color(QPalette::PlaceholderText);
    const QRect handRect(width() - padding - iconSide, iconTop, iconSide, iconSide);
    const int countWidth = fontMetrics().horizontalAdvance(countText());
    painter.setPen(secondary);
    // In the same example the drag symbol starts at 182 and the count at 156, one gap after the
    // name's end at 150.
    painter.drawText(QRect(handRect.left() - gap - countWidth, 0, countWidth, height()),
                     Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine, countText());
    // Set last, because the opacity applies to everything painted after it.
    painter.setOpacity(0.6);
    WidgetSymbol::icon(QStringLiteral("hand.draw")).paint(&painter, handRect);
}

} // namespace pondry
