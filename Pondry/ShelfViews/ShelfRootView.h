#pragma once

#include "Shelves/ShelfViewModel.h"

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <optional>

class QStackedLayout;

namespace pondry {

class EasedFlag;
class LayerTransition;

class CommandBarView;
class CustomizeShelfView;
class DetailView;
class DragActionsView;
class EmptyShelfView;
class NotificationBanner;
class PeekBar;
class PutBackPill;
class QuickActionTrigger;
class RecentActionsBar;
class ShareOptionsView;
class ShareProgressView;
class ShelfBackground;
class ShelfHeader;
class StackView;
class UndoToast;
class WindowDragArea;

// The whole content of a shelf's panel. It creates every shelf view once and, from the view
// model and the library alone, decides which of them show, in which order they lie and where
// they sit: back to front the background, the drag area, the main column (header, content,
// upload banner), the message banner, the recent-actions bar, the command bar, the customize
// sheet, the bottom toast, the quick-action trigger and the drag-over grid. It keeps no state
// of its own. A pinch (or Ctrl with the wheel) switches between the pile and the detail view.
class ShelfRootView final : public QWidget
{
    Q_OBJECT

public:
    enum class Content { clear, shareOptions, empty, stack, detail };
    enum class BottomToast { none, undo, putBack, peek };

    static constexpr qreal pinchOpen = 1.15;
    static constexpr qreal pinchClose = 0.87;
    static constexpr int bannerTop = 34;
    static constexpr int sheetPadding = 8;
    // Space kept between the pile or the empty box and the quick-action trigger below it.
    static constexpr int triggerGap = 4;
    // Wheel rotation (in eighths of a degree) that counts as doubling the pinch: one notch of a
    // common wheel is 120, a magnification of about 1.19.
    static constexpr qreal wheelPerDoubling = 480;

    explicit ShelfRootView(ShelfViewModel &vm, QWidget *parent = nullptr);
    ~ShelfRootView() override;

    ShelfViewModel &viewModel() const { return m_vm; }

    // What the rules choose now.
    Content content() const;
    BottomToast bottomToast() const;
    // The colour strip's colour: none without an open, coloured shelf, or while the strip is
    // not wanted (labels off, or a lone shelf) unless the shelf always shows it.
    std::optional<QColor> shelfTint() const;
    bool hasItems() const;
    bool showsRecentActions() const;
    bool showsQuickActionTrigger() const;

    // The end of a pinch with its final magnification.
    void pinchEnded(qreal magnification);

    ShelfBackground *background() const { return m_background; }
    WindowDragArea *dragArea() const { return m_dragArea; }
    ShelfHeader *header() const { return m_header; }
    QWidget *contentWidget() const;
    EmptyShelfView *emptyView() const { return m_empty; }
    StackView *stackView() const { return m_stack; }
    DetailView *detailView() const { return m_detail; }
    ShareOptionsView *shareOptionsView() const { return m_shareOptions; }
    ShareProgressView *shareProgressView() const { return m_shareProgress; }
    NotificationBanner *banner() const { return m_banner; }
    RecentActionsBar *recentActionsBar() const { return m_recentActions; }
    CommandBarView *commandBar() const { return m_commandBar; }
    CustomizeShelfView *customizeSheet() const { return m_customize; }
    UndoToast *undoToast() const { return m_undoToast; }
    PutBackPill *putBackPill() const { return m_putBack; }
    PeekBar *peekBar() const { return m_peekBar; }
    QuickActionTrigger *quickActionTrigger() const { return m_trigger; }
    DragActionsView *dragActionsView() const { return m_dragActions; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    void refresh();
    void place();
    // The size the layers are placed for.
    QSize placedSize() const;
    void placeTop(QWidget *widget, int top, int padding);
    // `lift` raises the layer by that much above the panel's bottom edge.
    void placeBottom(QWidget *widget, int padding, int lift = 0);
    void setShown(QWidget *widget, bool shown);
    // Draws what `page` shows now over the content that replaces it, fading away.
    void fadeOut(QWidget *page);
    // Where a layer that slides in from an edge is drawn now: `distance` away from `placed`
    // (negative: up) when out of sight, at `placed` once in.
    QRect slid(QWidget *widget, const QRect &placed, int distance) const;
    bool handleZoom(QObject *watched, QEvent *event);

    ShelfViewModel &m_vm;
    ShelfBackground *m_background = nullptr;
    WindowDragArea *m_dragArea = nullptr;
    QWidget *m_column = nullptr;
    ShelfHeader *m_header = nullptr;
    QWidget *m_contentHost = nullptr;
    QStackedLayout *m_contentStack = nullptr;
    QWidget *m_clear = nullptr;
    ShareOptionsView *m_shareOptions = nullptr;
    EmptyShelfView *m_empty = nullptr;
    StackView *m_stack = nullptr;
    DetailView *m_detail = nullptr;
    ShareProgressView *m_shareProgress = nullptr;
    NotificationBanner *m_banner = nullptr;
    RecentActionsBar *m_recentActions = nullptr;
    CommandBarView *m_commandBar = nullptr;
    CustomizeShelfView *m_customize = nullptr;
    UndoToast *m_undoToast = nullptr;
    PutBackPill *m_putBack = nullptr;
    PeekBar *m_peekBar = nullptr;
    QuickActionTrigger *m_trigger = nullptr;
    DragActionsView *m_dragActions = nullptr;
    QHash<QWidget *, LayerTransition *> m_transitions;
    QPointer<QWidget> m_fadingPage;
    bool m_contentForGrid = false; // whether the content shown was the drag-over grid's
    // How far the pile or the empty box has moved up out of the trigger's way.
    EasedFlag *m_roomForTrigger = nullptr;

    // The share request the options sheet was last set up for, so that it starts afresh only
    // when a new one comes.
    std::optional<ShelfViewModel::ShareState::Options> m_shownShareRequest;
    // Ctrl+wheel rotation gathered towards a pinch, and the pinch in progress.
    qreal m_wheel = 0;
    std::optional<qreal> m_pinch;
};

} // namespace pondry
