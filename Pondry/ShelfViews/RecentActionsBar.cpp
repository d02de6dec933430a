/*
 * Offers recently used actions as a row of small buttons and runs the one clicked. refresh() takes
 * the stored action names and the current targets from the view model, lets offered() drop what
 * does not fit, and rebuilds the buttons when the resulting IDs differ from those on show. Signals
 * from the model and the view model lead to refresh() while the bar is visible, and showEvent()
 * catches up on what changed before. The title and the hint for an empty bar are painted rather
 * than child widgets, so layOut(), sizeHint() and paintEvent() have to agree on fonts and
 * spacings.
 */
#include "ShelfViews/RecentActionsBar.h"

#include "Common/AppModel.h"
#include "Common/CardStyle.h"
#include "Common/Palette.h"
#include "Common/TextStyle.h"
#include "Common/ToastBackground.h"
#include "Shelves/ShelfViewModel.h"
#include "ShelfViews/ShelfSymbol.h"
#include "actions/ActionCatalog.h"
#include "model/FileKind.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QPainter>

namespace pondry {

namespace {

constexpr qreal padding = 8;
// The vertical gap between the title and what stands below it; rowSpacing is the horizontal gap
// between neighbouring buttons.
constexpr qreal columnSpacing = 4;
constexpr qreal rowSpacing = 6;
constexpr QSize buttonSize(54, 40);
constexpr int symbolSize = 15;

// `shrink` is in points: the bar's title uses 1, the hint for an empty bar uses the caption size
// as it is.
QFont captionFont(qreal shrink = 0)
{
    QFont font = TextStyle::font(TextStyle::Style::caption);
    if (shrink > 0)
        font.setPointSizeF(font.pointSizeF() - shrink);
    return font;
}

QColor secondary(const QPalette &palette)
{
    return Palette::withOpacity(palette.color(QPalette::WindowText), 0.55);
}

// One action: its symbol over its title on a small card.
class ActionButton : public QAbstractButton
{
public:
    ActionButton(const ActionDescriptor &action, QWidget *parent)
        : QAbstractButton(parent)
        , m_action(action)
    {
        setObjectName(rawValue(action.id));
        setText(action.title);
        setToolTip(action.title);
        // A click leaves the keyboard focus where it was.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(buttonSize);
    }

    QSize sizeHint() const override { return buttonSize; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette &pal = palette();
        CardStyle{.radius = 8}.paint(painter, QRectF(rect()), pal);
        if (isDown())
            painter.fillRect(rect(), Palette::withOpacity(pal.color(QPalette::WindowText), 0.06));
        QFont font;
        font.setPixelSize(9);
        const QFontMetricsF metrics(font);
        // Symbol, a gap of 2 and one text line are centred as a block. With a line height of 11
        // the block is 28 high, so it starts at (40 - 28) / 2 = 6.
        const qreal total = symbolSize + 2 + metrics.height();
        const qreal top = (height() - total) / 2;
        painter.drawPixmap(QPointF((width() - symbolSize) / 2.0, top),
                           ShelfSymbol::pixmap(m_action.symbol, symbolSize,
                                                 Palette::accent().resolve(pal), devicePixelRatioF()));
        painter.setFont(font);
        painter.setPen(pal.color(QPalette::WindowText));
        painter.drawText(QRectF(2, top + symbolSize + 2, width() - 4, metrics.height()), Qt::AlignCenter,
                         metrics.elidedText(m_action.title, Qt::ElideRight, width() - 4));
    }

private:
    ActionDescriptor m_action;
};

} // namespace

RecentActionsBar::RecentActionsBar(ShelfViewModel &vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
{
    // A hidden bar does no work on changes; showEvent() refreshes it before it is seen again.
    const auto refreshIfShown = [this] {
        if (isVisible())
            refresh();
    };
    connect(&m_vm.model(), &AppModel::settingsChanged, this, refreshIfShown);
    connect(&m_vm.model(), &AppModel::libraryChanged, this, refreshIfShown);
    connect(&m_vm, &ShelfViewModel::selectionChanged, this, refreshIfShown);
    connect(&m_vm, &ShelfViewModel::actionOverrideChanged, this, refreshIfShown);
    refresh();
}

QList<ActionDescriptor> RecentActionsBar::offered(const QStringList &recentActions, const QList<ShelfItem> &targets)
{
    // True for an empty target list as well, so allows() gets a count of 0 together with allImages
    // set.
    const bool allImages = std::all_of(targets.begin(), targets.end(),
                                       [](const ShelfItem &item) { return item.kind() == FileKind::image; });
    QList<ActionDescriptor> out;
    for (const QString &raw : recentActions) {
        // A stored name that matches no action is passed over, and the rest of the list still
        // counts.
        const std::optional<ActionID> id = actionID(raw);
        if (!id)
            continue;
        const ActionDescriptor &descriptor = ActionCatalog::descriptor(*id);
        // Checked before the limit, so a refused action takes up no place: with seven stored and
        // two refused, five are still offered.
        if (!descriptor.allows(int(targets.size()), allImages))
            continue;
        out.append(descriptor);
        if (out.size() == maxActions)
            break;
    }
    return out;
}

void RecentActionsBar::refresh()
{
    const QList<ActionDescriptor> actions = offered(m_vm.model().settings().recentActions, m_vm.actionTargets());
    QList<ActionID> ids;
    for (const ActionDescriptor &action : actions)
        ids.append(action.id);
    // With the same actions in the same order the buttons stay, so a change elsewhere in the
    // settings or library does not recreate them.
    if (ids == m_shown && m_buttons.size() == actions.size())
        return;
    qDeleteAll(m_buttons);
    m_buttons.clear();
    m_shown = ids;
    for (const ActionDescriptor &action : actions) {
        auto *button = new ActionButton(action, this);
        // The ID is captured by value because `action` refers into a list that is gone once
        // refresh() returns.
        connect(button, &QAbstractButton::clicked, this, [this, id = action.id] {
            // The bar is Alt's: a click without it is no choice of an action, even when the
            // bar is still showing because a key grab hid the release of Alt.
            if (QGuiApplication::keyboardModifiers().testFlag(Qt::AltModifier))
                m_vm.perform(id);
        });
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        button->show();
        m_buttons.append(button);
    }
    layOut();
    // The number of buttons decides sizeHint(), so the surrounding layout has to ask again;
    // update() then repaints the title and hint, which no child widget draws.
    updateGeometry();
    update();
}

void RecentActionsBar::layOut()
{
    // The same sum as in sizeHint(), which leaves room for the title painted above the buttons.
    qreal y = padding + QFontMetricsF(captionFont(1)).height() + columnSpacing;
    if (m_buttons.isEmpty())
        return;
    qreal x = padding;
    for (QAbstractButton *button : m_buttons) {
        button->move(int(x), int(y));
        // Each step is 54 + 6 = 60, which puts the first three buttons at x = 8, 68 and 128.
        x += buttonSize.width() + rowSpacing;
    }
}

QSize RecentActionsBar::sizeHint() const
{
    const qreal title = QFontMetricsF(captionFont(1)).height();
    qreal height = padding + title + columnSpacing;
    qreal width = QFontMetricsF(captionFont(1)).horizontalAdvance(tr("Used Lately"));
    if (m_buttons.isEmpty()) {
        const QFontMetricsF caption(captionFont());
        height += caption.height() + columnSpacing;
        width = std::max(width, caption.horizontalAdvance(tr("Actions you use appear here.")));
    } else {
        height += buttonSize.height();
        // The gaps number one fewer than the buttons: three take 3 * 54 + 2 * 6 = 174, or 190 with
        // the padding on both sides, unless the title is wider.
        width = std::max<qreal>(width, m_buttons.size() * buttonSize.width() + (m_buttons.size() - 1) * rowSpacing);
    }
    height += padding;
    return QSizeF(width + 2 * padding, height).toSize();
}

void RecentActionsBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
}

void RecentActionsBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    ToastBackground{pal.color(QPalette::WindowText)}.paint(painter, QRectF(rect()), pal);

    const QFont title = captionFont(1);
    const QFontMetricsF titleMetrics(title);
    painter.setFont(title);
    painter.setPen(secondary(pal));
    // Text drawn at a point sits with its baseline there, so the ascent is added to keep its top
    // at the padding.
    painter.drawText(QPointF(padding, padding + titleMetrics.ascent()), tr("Used Lately"));
    if (m_buttons.isEmpty()) {
        const QFont caption = captionFont();
        painter.setFont(caption);
        painter.drawText(QPointF(padding, padding + titleMetrics.height() + columnSpacing + QFontMetricsF(caption).ascent()),
                         tr("Actions you use appear here."));
    }
}

} // namespace pondry
