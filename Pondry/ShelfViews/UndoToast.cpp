/*
 * Paints a one-line toast: a trash symbol, a message naming what was removed, and an Undo button,
 * all on one plate. The button is the only child widget; symbol and text are painted by hand, so
 * the size hints, the button's placing and the painting must all count with the same constants. A
 * change of the model's removed items asks the layout for a new size and repaints; a resize places
 * the button, and painting then fits the text into the space left of it.
 */
#include "ShelfViews/UndoToast.h"

#include "Common/ButtonStyle.h"
#include "Common/Palette.h"
#include "Common/ToastBackground.h"
#include "Shelves/ShelfViewModel.h"
#include "ShelfViews/ShelfSymbol.h"
#include "ShelfViews/ShelfMotion.h"

#include <QPainter>
#include <QPushButton>

#include <cmath>

namespace pondry {

namespace {

// The margin lies outside the painted plate, the padding inside it.
constexpr qreal margin = 10;
constexpr qreal paddingX = 10;
constexpr qreal paddingY = 7;
constexpr qreal spacing = 10;
constexpr int symbolSize = 15;
constexpr qreal widestText = 320;

QFont textFont()
{
    QFont font;
    font.setPixelSize(11);
    return font;
}

} // namespace

UndoToast::UndoToast(ShelfViewModel &vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
    , m_undo(new QPushButton(tr("Undo"), this))
{
    ButtonStyle::link(m_undo);
    // A plain text button: no padding beyond the toast's own.
    m_undo->setStyleSheet(m_undo->styleSheet() + QStringLiteral("QPushButton { padding: 0px 2px; }"));
    QFont bold = textFont();
    bold.setBold(true);
    m_undo->setFont(bold);
    m_undo->setFocusPolicy(Qt::NoFocus);
    m_undo->setToolTip(tr("Put it back (Ctrl+Z)"));
    connect(m_undo, &QPushButton::clicked, this, [this] { ShelfMotion::animate([this] { m_vm.undo(); }); });
    // The message's width can change with the items, so the layout has to ask for the size again;
    // the repaint covers a new message that needs no new size.
    connect(&m_vm, &ShelfViewModel::undoRemovedChanged, this, [this] {
        updateGeometry();
        update();
    });
}

QString UndoToast::message() const
{
    const QList<ShelfItem> &removed = m_vm.undoRemoved();
    if (removed.size() == 1)
        return tr("Removed “%1”").arg(removed.constFirst().fileName());
    return tr("Removed %1 items").arg(removed.size());
}

QSize UndoToast::sizeHint() const
{
    const QFontMetricsF metrics(textFont());
    const QSize button = m_undo->sizeHint();
    const qreal text = std::min(metrics.horizontalAdvance(message()), widestText);
    const qreal height = std::max({qreal(symbolSize), metrics.height(), qreal(button.height())});
    // With a text of 100.4 and a button of 40 this gives ceil(215.4) + 1 = 217. The button then
    // starts at 157 and painting has 157 - 10 - 45 = 102 for the text, so nothing is elided at the
    // hinted width.
    return {int(std::ceil(2 * (margin + paddingX) + symbolSize + spacing + text + spacing + button.width())) + 1,
            int(std::ceil(2 * (margin + paddingY) + height))};
}

QSize UndoToast::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    // Leaves 40 pixels for the text, which painting elides in its middle.
    return {int(2 * (margin + paddingX) + symbolSize + 2 * spacing + m_undo->sizeHint().width() + 40), hint.height()};
}

void UndoToast::placeButton()
{
    const QSize hint = m_undo->sizeHint();
    m_undo->setGeometry(int(width() - margin - paddingX - hint.width()), (height() - hint.height()) / 2, hint.width(),
                        hint.height());
}

void UndoToast::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeButton();
}

void UndoToast::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    const QColor primary = pal.color(QPalette::WindowText);
    const QColor secondary = Palette::withOpacity(primary, 0.55);
    const QRectF plate = QRectF(rect()).adjusted(margin, margin, -margin, -margin);
    ToastBackground{primary}.paint(painter, plate, pal);

    const QRectF content = plate.adjusted(paddingX, paddingY, -paddingX, -paddingY);
    const QPixmap symbol = ShelfSymbol::pixmap(QStringLiteral("trash.circle.fill"), symbolSize,
                                                 secondary, devicePixelRatioF());
    painter.drawPixmap(QPointF(content.left(), content.center().y() - symbolSize / 2.0), symbol);

    const qreal textLeft = content.left() + symbolSize + spacing;
    // In a very narrow toast the button reaches past the text's start; the width then stops at
    // zero.
    const qreal textWidth = std::max(0.0, m_undo->geometry().left() - spacing - textLeft);
    const QFont font = textFont();
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(primary);
    painter.drawText(QRectF(textLeft, content.top(), textWidth, content.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(message(), Qt::ElideMiddle, textWidth));
}

} // namespace pondry
