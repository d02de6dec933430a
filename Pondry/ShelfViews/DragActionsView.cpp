/*
 * Paints the drop targets of a drag and answers which of them a point is over. Geometry and
 * actions are worked out anew on each call from the widget's size and the settings, so painting
 * and hit-testing agree and no cached layout can go stale. Hover travels from the view model
 * through hoverChanged() to one eased flag per target, and paintEvent() turns the level of each
 * flag into colour, glow and scale. A separate entrance animation drives m_appear, which fades and
 * scales the whole picture.
 */
#include "ShelfViews/DragActionsView.h"

#include "Common/AppModel.h"
#include "Common/DeviceSyncInterface.h"
#include "Common/Palette.h"
#include "Common/Shadow.h"
#include "Common/ShellServices.h"
#include "ShelfViews/ShelfSymbol.h"
#include "ShelfViews/EasedFlag.h"
#include "ShelfViews/ShelfMotion.h"
#include "Shelves/ShelfViewModel.h"
#include "actions/ActionCatalog.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTextOption>
#include <QVariantAnimation>

namespace pondry {

namespace {

// Up to two lines of centred title, the second elided.
void drawTitle(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font)
{
    const QFontMetricsF metrics(font);
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignHCenter);
    // Breaks at word boundaries where it can, and inside a word that is wider than a line by
    // itself.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(rect.width());
        // The second line gets all the remaining text, not just what fits, so that the elision
        // shows when something is cut. "Send to living room tablet" may become "Send to" and
        // "living room ta…".
        if (lines.size() == 1) {
            lines.append(metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, rect.width()));
            break;
        }
        // The space at the break would otherwise count towards the width and push the centred line
        // off centre.
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    // The layout served to find the breaks; the strings are drawn by the painter, one font height
    // apart.
    layout.endLayout();
    painter.setFont(font);
    qreal y = rect.top();
    for (const QString &line : lines) {
        painter.drawText(QRectF(rect.left(), y, rect.width(), metrics.height()), Qt::AlignHCenter | Qt::AlignTop, line);
        y += metrics.height();
    }
}

QFont pixelFont(const QFont &base, int pixels, QFont::Weight weight)
{
    QFont f = base;
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

} // namespace

DragActionsView::DragActionsView(ShelfViewModel &vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
{
    // Nothing fills the background beforehand, so the strip above backdropTop stays clear.
    setAttribute(Qt::WA_TranslucentBackground);
    // The slots start out null and are used without a check in hoverChanged(), so they must be
    // filled before the call below. That call also picks up a hover that is already set.
    for (EasedFlag *&flag : m_highlights)
        flag = new EasedFlag(this, std::chrono::milliseconds(120));
    hoverChanged();
    m_entrance = new QVariantAnimation(this);
    m_entrance->setDuration(ShelfMotion::springDurationMs());
    m_entrance->setEasingCurve(QEasingCurve::OutCubic);
    m_entrance->setStartValue(0.0);
    m_entrance->setEndValue(1.0);
    // Painting reads m_appear alone, so each step of the animation stores its value there and asks
    // for a repaint.
    connect(m_entrance, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_appear = value.toReal();
        update();
    });

    connect(&m_vm, &ShelfViewModel::dragActionHoverChanged, this, &DragActionsView::hoverChanged);
    // Other quick actions need no more than a repaint, because grid() and actions() read the
    // settings afresh.
    connect(&m_vm.model(), &AppModel::settingsChanged, this, qOverload<>(&QWidget::update));
}

QList<ActionDescriptor> DragActionsView::actions() const
{
    QList<ActionDescriptor> list = ActionCatalog::descriptors(m_vm.model().settings().quickActions);
    // Surplus actions at the end are dropped; there are highlight slots for maxCells cells.
    if (list.size() > QuickActionGrid::maxCells)
        list.resize(QuickActionGrid::maxCells);
    return list;
}

QuickActionGrid DragActionsView::grid() const
{
    // The cell count comes from the shortened list, so a cell index is also an index into
    // actions().
    return QuickActionGrid(QSizeF(size()), actions().size());
}

QuickActionGrid::Hit DragActionsView::hitTest(const QPointF &point) const
{
    return grid().hitTest(point);
}

std::optional<ActionID> DragActionsView::actionAt(const QPointF &point) const
{
    const QuickActionGrid::Hit hit = hitTest(point);
    const QList<ActionDescriptor> list = actions();
    // Hits on the keep bar give no action either. The range check guards the list access that
    // follows.
    if (hit.kind != QuickActionGrid::Hit::Kind::action || hit.index < 0 || hit.index >= list.size())
        return std::nullopt;
    return list.at(hit.index).id;
}

QString DragActionsView::cellTitle(int cell) const
{
    const QList<ActionDescriptor> list = actions();
    if (cell < 0 || cell >= list.size())
        return {};
    // Without a device service the cell falls back to the title from the catalog.
    if (list.at(cell).id == ActionID::sendToDevice) {
        if (DeviceSyncInterface *devices = ShellServices::shared().deviceSync)
            return devices->sendTitle();
    }
    return list.at(cell).title;
}

// Cells use the slots from 0 by index and the keep bar has the last one, at maxCells. Null stands
// for no target or an index out of range.
EasedFlag *DragActionsView::flagOf(const QuickActionGrid::Hit &hit) const
{
    switch (hit.kind) {
    case QuickActionGrid::Hit::Kind::keep:
        return m_highlights.back();
    case QuickActionGrid::Hit::Kind::action:
        if (hit.index >= 0 && hit.index < QuickActionGrid::maxCells)
            return m_highlights.at(std::size_t(hit.index));
        return nullptr;
    case QuickActionGrid::Hit::Kind::none:
        return nullptr;
    }
    return nullptr;
}

void DragActionsView::hoverChanged()
{
    // Over nothing, this is null and equals no slot, so all highlights fade out. Otherwise exactly
    // one is turned on and the rest off.
    const EasedFlag *hovered = flagOf(m_vm.dragActionHover());
    for (EasedFlag *flag : m_highlights)
        flag->setOn(flag == hovered);
}

qreal DragActionsView::highlightLevel(const QuickActionGrid::Hit &hit) const
{
    const EasedFlag *flag = flagOf(hit);
    return flag ? flag->level() : 0;
}

void DragActionsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // With reduced motion the view stands at its final size and opacity at once.
    if (ShelfMotion::reducedMotion()) {
        m_appear = 1;
        return;
    }
    // Set before the start so that the view cannot flash up at full size before the animation has
    // begun.
    m_appear = 0;
    m_entrance->start();
}

void DragActionsView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    const QColor accent = Palette::accent().resolve(pal);
    const QColor primary = pal.color(QPalette::WindowText);
    const QColor secondary = Palette::withOpacity(primary, 0.62);

    // Comes in from slightly smaller, fading up.
    if (m_appear < 1) {
        // Halfway in, at 0.5, the scale is 0.98 and the opacity 0.5. Moving the centre to the
        // origin and back makes the view grow from its middle, not from its top left corner.
        const qreal scale = 0.96 + 0.04 * m_appear;
        const QPointF centre = QRectF(rect()).center();
        painter.setOpacity(m_appear);
        painter.translate(centre);
        painter.scale(scale, scale);
        painter.translate(-centre);
    }
    // setOpacity() replaces the current value instead of multiplying it, so the cells have to work
    // the entrance fade back in from this copy.
    const qreal baseOpacity = painter.opacity();

    // In a view lower than backdropTop the height becomes 0 rather than negative.
    painter.fillRect(QRectF(0, backdropTop, width(), std::max(0.0, height() - backdropTop)),
                     Palette::withOpacity(pal.color(QPalette::Window), 0.97));

    const QuickActionGrid layout = grid();
    const QList<ActionDescriptor> list = actions();

    // The keep bar.
    {
        const qreal h = highlightLevel(QuickActionGrid::Hit::keep());
        const QRectF keep = layout.keep.toRect();
        const qreal line = 1.5;
        // A stroke lies half on each side of its path. Moving the path in by 0.75 keeps the dashes
        // inside the plate, and the radius shrinks by as much to stay concentric with it.
        const QRectF inner = keep.adjusted(line / 2, line / 2, -line / 2, -line / 2);
        QPainterPath plate;
        plate.addRoundedRect(keep, 10, 10);
        // The opacity runs from 0.06 at rest to 0.22 under the pointer.
        painter.fillPath(plate, Palette::withOpacity(accent, 0.06 + 0.16 * h));
        QPen dash(h >= 0.5 ? accent : secondary, line);
        // Dash lengths count in pen widths, so dividing by the width gives dashes of 5 and gaps of
        // 4 units.
        dash.setDashPattern({5 / line, 4 / line});
        painter.setPen(dash);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(inner, 10 - line / 2, 10 - line / 2);

        const QFont font = pixelFont(this->font(), 12, QFont::Medium);
        const QFontMetricsF metrics(font);
        const QString text = tr("Drop here to keep on the shelf");
        const int symbolSize = 14;
        const qreal gap = 5;
        // Symbol, gap and margin take 31, so a bar 200 wide leaves at most 169 for the text. In a
        // very narrow bar the result is zero or negative, and the text is left out.
        const qreal textWidth = std::min(metrics.horizontalAdvance(text), keep.width() - symbolSize - gap - 12);
        // Centres symbol and text as one group: with text 100 wide the group is 119, and it starts
        // 59.5 left of the middle.
        const qreal left = keep.center().x() - (symbolSize + gap + std::max<qreal>(0, textWidth)) / 2;
        const QColor ink = primary;
        painter.drawPixmap(QPointF(left, keep.center().y() - symbolSize / 2.0),
                           ShelfSymbol::pixmap(QStringLiteral("tray.and.arrow.down"), symbolSize, ink, devicePixelRatioF()));
        if (textWidth > 0) {
            painter.setFont(font);
            painter.setPen(ink);
            painter.drawText(QRectF(left + symbolSize + gap, keep.top(), textWidth, keep.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(text, Qt::ElideRight, textWidth));
        }
    }

    // The cells.
    const QFont titleFont = pixelFont(font(), 11, QFont::Medium);
    const QFontMetricsF titleMetrics(titleFont);
    // Stops at the shorter of the two lists, so a cell without an action is not painted.
    for (qsizetype i = 0; i < layout.cells.size() && i < list.size(); ++i) {
        const qreal h = highlightLevel(QuickActionGrid::Hit::action(static_cast<int>(i)));
        const QRectF cell = layout.cells.at(i).toRect();
        painter.save();
        // A hovered cell grows by up to 6 percent about its own centre; save() and restore() keep
        // the scale from reaching the next cell.
        const qreal scale = 1.0 + 0.06 * h;
        painter.translate(cell.center());
        painter.scale(scale, scale);
        painter.translate(-cell.center());

        QPainterPath plate;
        plate.addRoundedRect(cell, 12, 12);
        if (h > 0)
            Shadow{Palette::withOpacity(accent, 0.45 * h), 6, QPointF(0, 2)}.paint(painter, plate);
        // The neutral plate fades as the gradient below fades in, so a target left halfway shows a
        // mix of both.
        painter.fillPath(plate, Palette::withOpacity(primary, 0.06 * (1 - h)));
        if (h > 0) {
            // With the entrance at 0.5 and the highlight at 0.5, the gradient is painted at 0.25.
            // The opacity is then put back for the outline, symbol and title.
            painter.setOpacity(baseOpacity * h);
            painter.fillPath(plate, Palette::warmGradient(cell));
            painter.setOpacity(baseOpacity);
        }
        const qreal line = 0.5;
        painter.setPen(QPen(Palette::withOpacity(primary, 0.1 * (1 - h)), line));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(cell.adjusted(line / 2, line / 2, -line / 2, -line / 2), 12, 12);

        // The inks switch at the halfway point instead of blending, as white reads on the gradient
        // but not on the pale plate.
        const QColor symbolInk = h >= 0.5 ? QColor(Qt::white) : accent;
        const QColor textInk = h >= 0.5 ? QColor(Qt::white) : primary;
        const QRectF content = cell.adjusted(4, 4, -4, -4);
        const int symbolSize = 28;
        const QString title = cellTitle(static_cast<int>(i));
        const qreal oneLine = titleMetrics.height();
        // Measured against the same width that drawTitle() wraps to, so the height reserved here
        // matches the lines it draws.
        const bool twoLines = titleMetrics.horizontalAdvance(title) > content.width();
        const qreal textHeight = twoLines ? 2 * oneLine : oneLine;
        // With a line height of 14 a one-line stack is 28 + 7 + 14 = 49 high; in content 80 high
        // it starts 15.5 below the top.
        const qreal stack = symbolSize + 7 + textHeight;
        const qreal top = content.center().y() - stack / 2;
        painter.drawPixmap(QPointF(content.center().x() - symbolSize / 2.0, top),
                           ShelfSymbol::pixmap(list.at(i).symbol, symbolSize, symbolInk, devicePixelRatioF()));
        painter.setPen(textInk);
        drawTitle(painter, QRectF(content.left(), top + symbolSize + 7, content.width(), textHeight), title, titleFont);
        painter.restore();
    }
}

} // namespace pondry
