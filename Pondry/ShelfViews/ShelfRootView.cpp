#include "ShelfViews/ShelfRootView.h"

#include "Common/AppModel.h"
#include "ShelfViews/CommandBarView.h"
#include "ShelfViews/CustomizeShelfView.h"
#include "ShelfViews/DetailView.h"
#include "ShelfViews/DragActionsView.h"
#include "ShelfViews/EasedFlag.h"
#include "ShelfViews/LayerTransition.h"
#include "ShelfViews/EmptyShelfView.h"
#include "ShelfViews/NotificationBanner.h"
#include "ShelfViews/PeekBar.h"
#include "ShelfViews/PutBackPill.h"
#include "ShelfViews/QuickActionTrigger.h"
#include "ShelfViews/RecentActionsBar.h"
#include "ShelfViews/ShareOptionsView.h"
#include "ShelfViews/ShareProgressView.h"
#include "ShelfViews/ShelfBackground.h"
#include "ShelfViews/ShelfHeader.h"
#include "ShelfViews/ShelfMotion.h"
#include "ShelfViews/StackView.h"
#include "Shelves/ShelfPanel.h"
#include "ShelfViews/UndoToast.h"
#include "ShelfViews/WindowDragArea.h"
#include "model/QuickActionGrid.h"
#include "model/ShelfLibrary.h"

#include <QApplication>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include <chrono>
#include <utility>

namespace pondry {

namespace {

// What the content showed before it changed with the shelves' motion, drawn over the new
// content while it fades away: the pile dissolves into the grid instead of jumping to it.
class FadingSnapshot final : public QWidget
{
public:
    FadingSnapshot(const QPixmap &image, QWidget *parent)
        : QWidget(parent)
        , m_image(image)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *fade = new QVariantAnimation(this);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        fade->setDuration(ShelfMotion::springDurationMs());
        fade->setEasingCurve(ShelfMotion::springCurve());
        connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_opacity = std::clamp(value.toReal(), 0.0, 1.0);
            update();
        });
        connect(fade, &QVariantAnimation::finished, this, &QObject::deleteLater);
        fade->start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setOpacity(m_opacity);
        painter.drawPixmap(0, 0, m_image);
    }

private:
    QPixmap m_image;
    qreal m_opacity = 1.0;
};

// A layer's size as a layout would give it: its size hint, within its minimum and maximum; a
// layer without a width of its own spans the panel.
QSize layerSize(const QWidget *widget, int available)
{
    const QSize hint = widget->sizeHint().expandedTo(widget->minimumSize()).boundedTo(widget->maximumSize());
    const int width = hint.width() > 0 ? std::min(hint.width(), available) : available;
    // A layer that wraps its text is as tall as its lines at the width it gets.
    const bool fixedHeight = widget->minimumHeight() == widget->maximumHeight();
    const int height = widget->hasHeightForWidth() && !fixedHeight ? widget->heightForWidth(width) : hint.height();
    return {width, std::max(height, 0)};
}

} // namespace

ShelfRootView::ShelfRootView(ShelfViewModel &vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
{
    // Creation order is the stacking order, back to front.
    m_background = new ShelfBackground(this);
    m_dragArea = new WindowDragArea(this);

    m_column = new QWidget(this);
    m_header = new ShelfHeader(vm, m_column);
    m_contentHost = new QWidget(m_column);
    m_contentStack = new QStackedLayout(m_contentHost);
    m_contentStack->setContentsMargins(0, 0, 0, 0);
    m_clear = new QWidget(m_contentHost);
    m_shareOptions = new ShareOptionsView(vm, m_contentHost);
    m_empty = new EmptyShelfView(vm, m_contentHost);
    m_stack = new StackView(vm, m_contentHost);
    m_detail = new DetailView(vm, m_contentHost);
    for (QWidget *page : {m_clear, static_cast<QWidget *>(m_shareOptions), static_cast<QWidget *>(m_empty),
                          static_cast<QWidget *>(m_stack), static_cast<QWidget *>(m_detail)})
        m_contentStack->addWidget(page);
    m_shareProgress = new ShareProgressView(vm, m_column);
    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addWidget(m_contentHost, 1);
    column->addWidget(m_shareProgress);

    m_banner = new NotificationBanner(vm, this);
    m_recentActions = new RecentActionsBar(vm, this);
    m_commandBar = new CommandBarView(vm, this);
    m_customize = new CustomizeShelfView(vm, this);
    m_undoToast = new UndoToast(vm, this);
    m_putBack = new PutBackPill(vm, this);
    m_peekBar = new PeekBar(vm, this);
    m_trigger = new QuickActionTrigger(vm, this);
    m_dragActions = new DragActionsView(vm, this);
    for (QWidget *layer : {static_cast<QWidget *>(m_banner), static_cast<QWidget *>(m_recentActions),
                           static_cast<QWidget *>(m_commandBar), static_cast<QWidget *>(m_customize),
                           static_cast<QWidget *>(m_undoToast), static_cast<QWidget *>(m_putBack),
                           static_cast<QWidget *>(m_peekBar), static_cast<QWidget *>(m_trigger),
                           static_cast<QWidget *>(m_dragActions)})
        layer->hide();
    // The layers that come and go with the drag, the message and the toasts fade; the sheets
    // and bars the user calls up appear at once.
    using std::chrono::milliseconds;
    const std::pair<QWidget *, milliseconds> fades[] = {
        {m_banner, milliseconds(180)},  {m_dragActions, milliseconds(180)}, {m_trigger, milliseconds(150)},
        {m_undoToast, milliseconds(200)}, {m_putBack, milliseconds(200)},   {m_peekBar, milliseconds(200)},
    };
    for (const auto &[layer, duration] : fades) {
        auto *transition = new LayerTransition(layer, duration);
        m_transitions.insert(layer, transition);
        // The banner comes down from the top edge, the toasts and the trigger up from the bottom.
        if (layer != m_dragActions)
            connect(transition, &LayerTransition::stepped, this, &ShelfRootView::place);
    }
    // The content makes room for the trigger as the trigger fades in, and takes it back as it goes.
    m_roomForTrigger = new EasedFlag(this, milliseconds(150));
    connect(m_roomForTrigger, &EasedFlag::levelChanged, this, &ShelfRootView::place);

    connect(m_banner, &NotificationBanner::dismissRequested, this, [this] { m_vm.dismissNotification(); });

    for (auto signal : {&ShelfViewModel::notificationChanged, &ShelfViewModel::dragActionsChanged,
                        &ShelfViewModel::dropTargetedChanged, &ShelfViewModel::undoRemovedChanged,
                        &ShelfViewModel::peekIDChanged, &ShelfViewModel::optionKeyDownChanged,
                        &ShelfViewModel::showCommandBarChanged, &ShelfViewModel::showCustomizeChanged,
                        &ShelfViewModel::dragOverTriggerChanged, &ShelfViewModel::lastSpreadChanged,
                        &ShelfViewModel::modeChanged, &ShelfViewModel::folderPathChanged,
                        &ShelfViewModel::shareChanged})
        connect(&vm, signal, this, &ShelfRootView::refresh);
    connect(&vm.model(), &AppModel::libraryChanged, this, &ShelfRootView::refresh);
    connect(&vm.model(), &AppModel::settingsChanged, this, &ShelfRootView::refresh);
    // Pinches and Ctrl+wheel land on whichever view lies under the pointer, scroll views
    // included, which would take the wheel for themselves.
    qApp->installEventFilter(this);
    refresh();
}

ShelfRootView::~ShelfRootView()
{
    qApp->removeEventFilter(this);
}

bool ShelfRootView::hasItems() const
{
    const Shelf *shelf = m_vm.model().library().shelf(m_vm.shelfID());
    return shelf && !shelf->items.isEmpty();
}

ShelfRootView::Content ShelfRootView::content() const
{
    if (m_vm.dragActions())
        return Content::clear;
    if (m_vm.share().as<ShelfViewModel::ShareState::Options>())
        return Content::shareOptions;
    if (!hasItems())
        return Content::empty;
    return m_vm.mode() == ShelfViewModel::Mode::stack ? Content::stack : Content::detail;
}

ShelfRootView::BottomToast ShelfRootView::bottomToast() const
{
    // The share sheet's buttons sit along the bottom edge, where a toast would cover them.
    if (content() == Content::shareOptions)
        return BottomToast::none;
    if (!m_vm.undoRemoved().isEmpty())
        return BottomToast::undo;
    if (m_vm.lastSpread())
        return BottomToast::putBack;
    if (m_vm.mode() == ShelfViewModel::Mode::detail && m_vm.folderPath().isEmpty() && m_vm.peekedItem())
        return BottomToast::peek;
    return BottomToast::none;
}

std::optional<QColor> ShelfRootView::shelfTint() const
{
    const ShelfLibrary &library = m_vm.model().library();
    const Shelf *shelf = library.shelf(m_vm.shelfID());
    if (!shelf)
        return std::nullopt;
    if (!m_vm.model().settings().colorLabels && !shelf->alwaysShowIndicator)
        return std::nullopt;
    if (library.open.size() < 2 && !shelf->alwaysShowIndicator)
        return std::nullopt;
    if (!shelf->color)
        return std::nullopt;
    return ShelfBackground::color(*shelf->color, palette());
}

bool ShelfRootView::showsRecentActions() const
{
    const QWidget *panel = window();
    return m_vm.optionKeyDown() && m_vm.host() && panel && panel->isActiveWindow() && hasItems()
           && !m_vm.showCommandBar();
}

bool ShelfRootView::showsQuickActionTrigger() const
{
    // In this order: the quick actions are asked only while a drag is over a closed grid.
    return m_vm.isDropTargeted() && !m_vm.dragActions() && m_vm.offersQuickActions();
}

QWidget *ShelfRootView::contentWidget() const
{
    return m_contentStack->currentWidget();
}

void ShelfRootView::setShown(QWidget *widget, bool shown)
{
    if (LayerTransition *transition = m_transitions.value(widget))
        transition->setShown(shown);
    else if (widget->isHidden() == shown)
        widget->setVisible(shown);
}

void ShelfRootView::refresh()
{
    m_background->setStripColor(shelfTint());
    m_background->setHighlighted(m_vm.isDropTargeted());

    const Content shown = content();
    using Options = ShelfViewModel::ShareState::Options;
    if (shown == Content::shareOptions) {
        const Options &request = *m_vm.share().as<Options>();
        if (m_shownShareRequest != request) {
            m_shownShareRequest = request;
            m_shareOptions->setRequest(request.serviceID, request.options);
        }
    } else {
        m_shownShareRequest.reset();
    }
    QWidget *page = nullptr;
    switch (shown) {
    case Content::clear:
        page = m_clear;
        break;
    case Content::shareOptions:
        page = m_shareOptions;
        break;
    case Content::empty:
        page = m_empty;
        break;
    case Content::stack:
        page = m_stack;
        break;
    case Content::detail:
        page = m_detail;
        break;
    }
    if (m_contentStack->currentWidget() != page) {
        // The drag-over grid takes the content's place as it fades in, as a change made through
        // the shelves' motion does.
        const bool gridChange = m_vm.dragActions() != m_contentForGrid;
        if (ShelfMotion::isAnimating() || (gridChange && !ShelfMotion::reducedMotion()))
            fadeOut(m_contentStack->currentWidget());
        m_contentStack->setCurrentWidget(page);
        if (page == m_shareOptions)
            m_shareOptions->takeFocus();
    }
    m_contentForGrid = m_vm.dragActions();

    if (const std::optional<QString> &message = m_vm.notification())
        m_banner->setText(*message);
    setShown(m_banner, m_vm.notification().has_value());
    setShown(m_recentActions, showsRecentActions());
    setShown(m_commandBar, m_vm.showCommandBar());
    setShown(m_customize, m_vm.showCustomize());

    const BottomToast toast = bottomToast();
    if (toast == BottomToast::putBack)
        m_putBack->setName(m_vm.lastSpread()->name);
    if (toast == BottomToast::peek)
        m_peekBar->setItem(*m_vm.peekedItem());
    setShown(m_undoToast, toast == BottomToast::undo);
    setShown(m_putBack, toast == BottomToast::putBack);
    setShown(m_peekBar, toast == BottomToast::peek);

    const bool trigger = showsQuickActionTrigger();
    if (trigger)
        m_trigger->setHot(m_vm.dragOverTrigger());
    setShown(m_trigger, trigger);
    m_roomForTrigger->setOn(trigger && (shown == Content::stack || shown == Content::empty));
    setShown(m_dragActions, m_vm.dragActions());
    place();
}

void ShelfRootView::fadeOut(QWidget *page)
{
    if (!page || !page->isVisible() || page->size().isEmpty())
        return;
    // Only the newest change fades: one on top of another would show three contents at once.
    if (m_fadingPage)
        m_fadingPage->deleteLater();
    auto *snapshot = new FadingSnapshot(page->grab(), m_contentHost);
    snapshot->setGeometry(page->geometry());
    snapshot->show();
    snapshot->raise();
    m_fadingPage = snapshot;
}

void ShelfRootView::placeTop(QWidget *widget, int top, int padding)
{
    if (widget->isHidden())
        return;
    const QSize placed = placedSize();
    const int available = std::max(0, placed.width() - 2 * padding);
    const QSize hint = layerSize(widget, available);
    const int w = hint.width();
    const int h = std::min(std::max(hint.height(), 0), std::max(0, placed.height() - top - padding));
    widget->setGeometry(slid(widget, QRect((placed.width() - w) / 2, top, w, h), -(top + h)));
}

void ShelfRootView::placeBottom(QWidget *widget, int padding, int lift)
{
    if (widget->isHidden())
        return;
    const QSize placed = placedSize();
    const int available = std::max(0, placed.width() - 2 * padding);
    const QSize hint = layerSize(widget, available);
    const int w = hint.width();
    const int h = std::min(std::max(hint.height(), 0), std::max(0, placed.height() - 2 * padding - lift));
    widget->setGeometry(
        slid(widget, QRect((placed.width() - w) / 2, placed.height() - padding - lift - h, w, h), padding + lift + h));
}

QRect ShelfRootView::slid(QWidget *widget, const QRect &placed, int distance) const
{
    const LayerTransition *transition = m_transitions.value(widget);
    if (!transition || widget == m_dragActions)
        return placed;
    return placed.translated(0, int(std::lround((1 - transition->level()) * distance)));
}

QSize ShelfRootView::placedSize() const
{
    // While the panel is animated, the layers are placed for the size it is growing or shrinking
    // to and clipped to the size it has now: a step's size would show the content a frame late
    // and reflow its cells on the way.
    const auto *panel = qobject_cast<const ShelfPanel *>(window());
    if (!panel || panel == static_cast<const QWidget *>(this))
        return size();
    return (size() + panel->settledSize() - panel->size()).expandedTo(QSize(0, 0));
}

void ShelfRootView::place()
{
    const QSize placed = placedSize();
    const QRect all(QPoint(0, 0), placed);
    // The plate and the press area follow the window itself, edge and corners included: laid
    // out for a smaller target, a shrinking panel would show the plate as a card inside a
    // flat band.
    m_background->setGeometry(rect());
    m_dragArea->setGeometry(rect());
    m_column->setGeometry(all);
    // The banner sits under the header, so that the buttons stay within reach.
    placeTop(m_banner, bannerTop, 0);
    placeBottom(m_recentActions, sheetPadding);
    // The cards draw their shadow inside their own rectangle: the card itself sits the sheet
    // padding from the panel's edges, its shadow in that padding.
    placeTop(m_commandBar, sheetPadding - CommandBarView::shadowMargin, sheetPadding - CommandBarView::shadowMargin);
    placeTop(m_customize, sheetPadding - CustomizeShelfView::shadowMargin,
             sheetPadding - CustomizeShelfView::shadowMargin);
    // The toasts stand on the upload's progress or failure line, which they would hide.
    const int lift = m_shareProgress->isHidden() ? 0 : m_shareProgress->height();
    placeBottom(m_undoToast, 0, lift);
    placeBottom(m_putBack, 0, lift);
    placeBottom(m_peekBar, 0, lift);
    // The trigger takes the panel's bottom: the pile or the empty box moves up out of its way
    // (the detail view scrolls beneath it).
    const QRectF zone = QuickActionGrid::dropZone(QSizeF(placed)).toRect();
    const int room = std::max(0, placed.height() - int(std::floor(zone.top())) + triggerGap);
    const Content shown = content();
    const bool makesRoom = shown == Content::stack || shown == Content::empty;
    const int reserve = makesRoom ? int(std::lround(room * m_roomForTrigger->level())) : 0;
    // The host's own margins: a stacked layout gives its pages the whole of its rectangle.
    if (m_contentHost->contentsMargins().bottom() != reserve)
        m_contentHost->setContentsMargins(0, 0, 0, reserve);
    // These two place their contents within the panel themselves. The trigger covers no more
    // than its capsule and glow: over the rest of the panel a drag must reach the view below,
    // whose groups take drops of their own. It draws the capsule where the panel's present size
    // puts it, which differs from the settled size's while the panel animates.
    const int glow = QuickActionTrigger::glowMargin;
    const QRect capsule = (zone | QuickActionGrid::dropZone(QSizeF(size())).toRect())
                              .toAlignedRect()
                              .adjusted(-glow, -glow, glow, glow);
    m_trigger->setGeometry(slid(m_trigger, all, room) & capsule);
    m_dragActions->setGeometry(all);
}

void ShelfRootView::resizeEvent(QResizeEvent *)
{
    place();
}

void ShelfRootView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (QWidget *panel = window(); panel && panel != this)
        panel->installEventFilter(this);
    if (auto *panel = qobject_cast<ShelfPanel *>(window()))
        connect(panel, &ShelfPanel::settledSizeChanged, this, &ShelfRootView::place, Qt::UniqueConnection);
    refresh();
}

bool ShelfRootView::event(QEvent *event)
{
    // A layer whose size hint changed (a longer message, more command results) is placed anew.
    if (event->type() == QEvent::LayoutRequest)
        place();
    return QWidget::event(event);
}

void ShelfRootView::pinchEnded(qreal magnification)
{
    if (magnification > pinchOpen && m_vm.mode() == ShelfViewModel::Mode::stack && hasItems())
        ShelfMotion::animate([this] { m_vm.setMode(ShelfViewModel::Mode::detail); });
    else if (magnification < pinchClose && m_vm.mode() == ShelfViewModel::Mode::detail)
        ShelfMotion::animate([this] { m_vm.setMode(ShelfViewModel::Mode::stack); });
}

bool ShelfRootView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
        if (watched == window())
            refresh();
        return false;
    case QEvent::Wheel:
    case QEvent::NativeGesture:
        return handleZoom(watched, event);
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Resize:
        // The column lays the progress line out after its state changed.
        if (watched == m_shareProgress)
            place();
        return false;
    default:
        return false;
    }
}

bool ShelfRootView::handleZoom(QObject *watched, QEvent *event)
{
    auto *target = qobject_cast<QWidget *>(watched);
    if (!target || (target != this && !isAncestorOf(target)))
        return false;
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            m_pinch = 1.0;
            return false;
        case Qt::ZoomNativeGesture:
            // Each step is a relative change of scale.
            m_pinch = m_pinch.value_or(1.0) * (1.0 + gesture->value());
            return true;
        case Qt::EndNativeGesture:
            if (m_pinch) {
                const qreal magnification = *std::exchange(m_pinch, std::nullopt);
                pinchEnded(magnification);
                return true;
            }
            return false;
        default:
            return false;
        }
    }
    auto *wheel = static_cast<QWheelEvent *>(event);
    if (!wheel->modifiers().testFlag(Qt::ControlModifier)) {
        m_wheel = 0;
        return false;
    }
    const qreal delta = wheel->angleDelta().y();
    if (delta == 0)
        return true;
    // A turn the other way starts a new gesture.
    if ((delta > 0) != (m_wheel > 0) && m_wheel != 0)
        m_wheel = 0;
    m_wheel += delta;
    const qreal magnification = std::pow(2.0, m_wheel / wheelPerDoubling);
    if (magnification > pinchOpen || magnification < pinchClose) {
        m_wheel = 0;
        pinchEnded(magnification);
    }
    return true;
}

} // namespace pondry
