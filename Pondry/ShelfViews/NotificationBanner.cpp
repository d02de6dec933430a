/*
 * Wraps a message by hand and paints it between an info symbol and a real child button. wrapped()
 * is the one place where text becomes lines: heightForWidth() counts them to size the banner and
 * paintEvent() draws them, both with messageFont() and textWidth(), so the height fits what is
 * drawn. textWidth(), placeButton() and paintEvent() share the layout constants, and a gap added
 * in one has to be added in the others.
 */
#include "ShelfViews/NotificationBanner.h"

#include "Common/Palette.h"
#include "Common/ToastBackground.h"
#include "ShelfViews/ShelfSymbol.h"

#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QTextLayout>
#include <QToolButton>

namespace pondry {

namespace {

constexpr qreal marginX = 8;
constexpr qreal padding = 9;
constexpr qreal spacing = 6;
constexpr int symbolSize = 14;

QFont messageFont()
{
    QFont font;
    font.setPixelSize(11);
    return font;
}

} // namespace

NotificationBanner::NotificationBanner(ShelfViewModel &vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
    , m_close(new QToolButton(this))
{
    m_close->setAutoRaise(true);
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setToolTip(tr("Dismiss"));
    m_close->setAccessibleName(tr("Dismiss"));
    m_close->setIconSize(QSize(symbolSize, symbolSize));
    m_close->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"));
    m_close->setFixedSize(symbolSize + 2, symbolSize + 2);
    connect(m_close, &QToolButton::clicked, this, &NotificationBanner::dismissRequested);
    refreshCloseIcon();
}

void NotificationBanner::refreshCloseIcon()
{
    // The colour is baked into the pixmap, so changeEvent() has to draw the icon again for a new
    // palette.
    const QColor secondary = Palette::withOpacity(palette().color(QPalette::WindowText), 0.55);
    m_close->setIcon(QIcon(ShelfSymbol::pixmap(QStringLiteral("xmark.circle.fill"), symbolSize, secondary, devicePixelRatioF())));
}

void NotificationBanner::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refreshCloseIcon();
}

void NotificationBanner::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // The height depends on the text, so a layout must ask for the hint again; update() alone
    // would repaint at the old size.
    updateGeometry();
    update();
}

QStringList NotificationBanner::wrapped(const QString &text, const QFont &font, qreal width)
{
    QStringList lines;
    if (text.isEmpty() || width <= 0)
        return lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // With maxLines 3 this holds once two lines are stored.
        if (lines.size() == maxLines - 1) {
            // The last line takes the rest of the text, cut at its end.
            const QString rest = text.mid(line.textStart()).simplified();
            // Text that fits is returned unchanged, so the ellipsis appears only when something is
            // cut.
            lines.append(QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

qreal NotificationBanner::textWidth(int width) const
{
    // At width 320 the content spans 17 to 303. Symbol, button and two gaps take 14, 16 and 12 of
    // those 286 pixels, which leaves 244 for text.
    return width - 2 * (marginX + padding) - symbolSize - 2 * spacing - m_close->width();
}

QStringList NotificationBanner::visibleLines() const
{
    return wrapped(m_text, messageFont(), textWidth(width()));
}

int NotificationBanner::heightForWidth(int width) const
{
    const qreal lineHeight = QFontMetricsF(messageFont()).lineSpacing();
    // An empty message, or a width with no room for text, gives no lines but still the height of
    // one.
    const int lines = std::max<int>(1, wrapped(m_text, messageFont(), textWidth(width)).size());
    // With a line spacing of 13, one line gives 18 + 14 = 32, as the symbol is taller, and three
    // give 18 + 39 = 57.
    return int(std::ceil(2 * padding + std::max<qreal>(symbolSize, lines * lineHeight)));
}

// As wide as the panel it lies in: no width of its own, so the root view gives it the panel's.
QSize NotificationBanner::sizeHint() const
{
    // The parent's width is used because the banner's own may not be set yet.
    const int width = parentWidget() ? parentWidget()->width() : 320;
    return {0, heightForWidth(width)};
}

void NotificationBanner::placeButton()
{
    const QRectF plate = QRectF(rect()).adjusted(marginX, 0, -marginX, 0);
    m_close->move(int(plate.right() - padding - m_close->width()), int(plate.center().y() - m_close->height() / 2.0));
}

void NotificationBanner::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeButton();
}

void NotificationBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    const QColor accent = Palette::accent().resolve(pal);
    const QRectF plate = QRectF(rect()).adjusted(marginX, 0, -marginX, 0);
    ToastBackground{accent}.paint(painter, plate, pal);

    const QRectF content = plate.adjusted(padding, padding, -padding, -padding);
    painter.drawPixmap(QPointF(content.left(), content.center().y() - symbolSize / 2.0),
                       ShelfSymbol::pixmap(QStringLiteral("info.circle.fill"), symbolSize, accent, devicePixelRatioF()));

    const QFont font = messageFont();
    const QFontMetricsF metrics(font);
    const QStringList lines = visibleLines();
    const qreal left = content.left() + symbolSize + spacing;
    qreal y = content.center().y() - lines.size() * metrics.lineSpacing() / 2;
    painter.setFont(font);
    painter.setPen(pal.color(QPalette::WindowText));
    for (const QString &line : lines) {
        // This overload takes the baseline, so the ascent is added to the top of the line.
        painter.drawText(QPointF(left, y + metrics.ascent()), line);
        y += metrics.lineSpacing();
    }
}

} // namespace pondry
