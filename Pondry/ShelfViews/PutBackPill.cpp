/*
 * Draws a gradient capsule with an icon and a title, and asks the view model to undo the spread
 * when it is clicked. The size hint, the painting and the hit test are built from the same
 * constants, so the measured size, the drawn shape and the clickable area stay in step.
 */
#include "ShelfViews/PutBackPill.h"

#include "Common/Palette.h"
#include "Common/Shadow.h"
#include "Shelves/ShelfViewModel.h"
#include "ShelfViews/ShelfSymbol.h"
#include "ShelfViews/ShelfMotion.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace pondry {

namespace {

// Left free on each side for the shadow, which is painted outside the capsule and would be cut off
// at the widget's edge.
constexpr qreal margin = 10;
constexpr qreal paddingX = 11;
constexpr qreal paddingY = 6;
constexpr qreal iconGap = 5;
constexpr qreal widestTitle = 280;

QFont titleFont()
{
    QFont font;
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    return font;
}

int iconSize()
{
    return QFontMetrics(titleFont()).height();
}

} // namespace

PutBackPill::PutBackPill(ShelfViewModel &vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
{
    setCursor(Qt::PointingHandCursor);
}

void PutBackPill::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    updateGeometry();
    update();
}

QString PutBackPill::title() const
{
    return tr("Put back in “%1”").arg(m_name);
}

QSize PutBackPill::sizeHint() const
{
    const QFontMetricsF metrics(titleFont());
    const qreal text = std::min(metrics.horizontalAdvance(title()), widestTitle);
    // The extra pixel keeps the title from being elided through rounding: with a 16 px icon and
    // 100.4 px of text, 163.4 rounds up to 164 and becomes 165, which leaves 102 px for the text
    // when painting.
    return {int(std::ceil(2 * (margin + paddingX) + iconSize() + iconGap + text)) + 1,
            int(std::ceil(2 * (margin + paddingY) + metrics.height()))};
}

QRectF PutBackPill::capsuleRect() const
{
    return QRectF(rect()).adjusted(margin, margin, -margin, -margin);
}

void PutBackPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = capsuleRect();
    QPainterPath shape;
    shape.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    Shadow{Palette::withOpacity(Palette::accent().resolve(palette()), 0.35), 4, QPointF(0, 1)}.paint(painter, shape);
    painter.fillPath(shape, Palette::warmGradient(capsule));
    if (m_pressed)
        painter.fillPath(shape, QColor(0, 0, 0, 30));

    const QFont font = titleFont();
    const QFontMetricsF metrics(font);
    const QRectF content = capsule.adjusted(paddingX, paddingY, -paddingX, -paddingY);
    const int icon = iconSize();
    const qreal textWidth = std::max(0.0, content.width() - icon - iconGap);
    // A title too long for the width loses its middle, so the opening words and the end of the
    // name survive.
    const QString text = metrics.elidedText(title(), Qt::ElideMiddle, textWidth);
    // Icon and title side by side, centred together.
    const qreal used = icon + iconGap + metrics.horizontalAdvance(text);
    const qreal left = content.center().x() - used / 2;
    painter.drawPixmap(QPointF(left, content.center().y() - icon / 2.0),
                       ShelfSymbol::pixmap(QStringLiteral("arrow.uturn.backward"), icon,
                                             Qt::white, devicePixelRatioF()));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(left + icon + iconGap, content.top(), textWidth, content.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text);
}

void PutBackPill::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !capsuleRect().contains(event->position())) {
        event->ignore();
        return;
    }
    m_pressed = true;
    update();
}

void PutBackPill::mouseReleaseEvent(QMouseEvent *event)
{
    // Only a press that began in the capsule sets the flag, so a release after a press elsewhere
    // is passed on.
    if (!m_pressed) {
        event->ignore();
        return;
    }
    // Any button's release ends the press; letting go outside the capsule cancels it without
    // touching the view model.
    m_pressed = false;
    update();
    if (event->button() == Qt::LeftButton && capsuleRect().contains(event->position()))
        ShelfMotion::animate([this] { m_vm.undoSpread(); });
}

} // namespace pondry
