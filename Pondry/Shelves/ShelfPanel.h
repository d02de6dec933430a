#pragma once

#include <QAbstractNativeEventFilter>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QKeyEvent;
class QPropertyAnimation;

namespace pondry {

// The window of every shelf: frameless, kept above other windows, shown without taking the
// focus. It moves itself when dragged by its background and resizes itself from an 8-point
// band along its edges, which gives exact "move ended" and "resize ended" moments with any
// window manager; presses that no view inside it takes come here. A double click in the band
// is the edge command. Keys that no view inside took go to the key handler, unless a text
// field has the focus: a text field keeps every key.
class ShelfPanel final : public QWidget, private QAbstractNativeEventFilter
{
    Q_OBJECT
    Q_PROPERTY(QRect placedGeometry READ placedGeometry WRITE setPlacedGeometry)

public:
    static constexpr int edgeBand = 8;
    static constexpr qreal cornerRadius = 14;
    static constexpr int minimumWidthWhole = 210;

    // `translucent` (a compositor runs): rounded corners drawn with alpha. Without one the
    // corners are cut with a mask.
    explicit ShelfPanel(bool translucent, QWidget *parent = nullptr);
    ~ShelfPanel() override;

    // Hooks the window controller sets.
    std::function<bool(const QKeyEvent &)> keyHandler;
    std::function<void()> userPressed;
    std::function<void()> moveEnded;
    std::function<void()> resizeEnded;
    std::function<void()> edgeDoubleClicked;
    // Every geometry the window system reports, in Qt's global coordinates.
    std::function<void(const QRect &)> geometryReported;
    // The panel became the active window (clicked, focused).
    std::function<void()> activated;
    // Someone outside the shelf's own controls asked the window to close (the window manager's
    // close, a close request from another program): the panel stays until the shelf closes.
    std::function<void()> closeRequested;
    // The window manager minimised the panel, which has no taskbar entry to come back from.
    std::function<void()> minimized;
    // The panel is about to be mapped: the window manager forgets what it was told of a window
    // once that window is withdrawn, so it is told again on every show.
    std::function<void()> aboutToShow;
    // The panel was shown or hidden, became active or inactive, or the pointer came or left.
    std::function<void()> attentionChanged;

    // True while the user drags or resizes the panel with a button held.
    bool isUserDragging() const { return m_drag != Drag::none; }
    bool isTranslucent() const { return m_translucent; }
    // Whether a point (in the panel's own coordinates) lies on the edge band.
    bool onEdgeBand(const QPoint &point) const;
    // Whether a point (global) lies on the edge band of the shelf panel that holds `view`: the
    // views that take presses leave those to the panel, which resizes and docks from the band
    // in every mode.
    static bool onEdgeBandOf(const QWidget *view, const QPointF &global);
    // The pointer moved over the panel's window (global position, no button held): the cursor
    // shows the resize arrows of the edges it is on.
    void pointerMoved(const QPoint &global);
    // Whether a text field inside the panel has the keyboard focus.
    bool textFieldHasFocus() const;

    // The panel's frame (Qt's global coordinates). Without a shown range it is the window's
    // geometry. With one, the window covers only the part of the frame within the range and the
    // content keeps the whole frame's size and place, cut off at the window's sides: a docked
    // shelf slid off its edge is a window as wide as its sliver, which a window manager has no
    // reason to pull back onto the screen, as some do with a window placed partly off it.
    QRect placedGeometry() const;
    void setPlacedGeometry(const QRect &frame);
    // The x-coordinates [first, second) the window may cover, set while the panel is docked.
    // None lets the range go as soon as the frame lies within it (at once when it does).
    void setShownRange(std::optional<std::pair<int, int>> range);
    // Whether the window shows only part of the frame.
    bool isCut() const { return m_cut; }

    // Moves and resizes the panel to `target` (Qt's global coordinates) over `ms`, started and
    // deleted when stopped. Every step of the way the whole window shows the plate: the server
    // fills what a step uncovers with the plate's colour and the shape already admits the
    // target, so no band shows what lies beneath until the panel is painted.
    QPropertyAnimation *animateGeometry(const QRect &target, int ms);
    // The size the panel is heading for while it is animated, else its size: the content is laid
    // out for it, so that cells do not reflow step by step.
    QSize settledSize() const;

signals:
    // settledSize() changed: an animation began or ended.
    void settledSizeChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    void updateWindowBackground();
    enum class Drag { none, move, resize };
    void updateMask();
    // Shows the part `shown` (global) of the frame m_placed.
    void cutTo(const QRect &shown);
    // A cut window that the window manager put at `placed` (global) instead of where it was
    // asked reaches the right edge again, where the window manager took it in from there.
    void keepFlushWithEdge(const QRect &placed);
    // Reads the window manager's notices of where it put this window.
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    void updateCursor(const QPoint &local);
    Qt::Edges edgesAt(const QPoint &local) const;

    bool m_translucent;
    Drag m_drag = Drag::none;
    Qt::Edges m_edges;
    QPoint m_pressGlobal;
    QRect m_pressGeometry;
    bool m_changed = false;
    Qt::CursorShape m_bandCursor = Qt::ArrowCursor;
    // The frame while a shown range is set, and the window's geometry it was last given.
    std::optional<std::pair<int, int>> m_shownRange;
    bool m_releaseRange = false;
    bool m_cut = false;
    QRect m_placed;
    QRect m_shown;
    // How much of a window the window manager keeps on screen at the right edge, once it has
    // been seen to take a narrower one in from there; 0 before.
    int m_keptOnScreen = 0;
    // Where the running animation ends; null when none runs.
    QRect m_animationTarget;
    QSize m_animationStart;
    // The running animation; cleared when it ends or is deleted.
    QPropertyAnimation *m_animation = nullptr;
};

} // namespace pondry
