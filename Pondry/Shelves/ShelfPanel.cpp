#include "Shelves/ShelfPanel.h"

#include "Common/Palette.h"
#include "platform/X11Desktop.h"
#include "platform/X11WindowBackground.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QShowEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QRegion>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>


namespace pondry {

namespace {

// Quitting asks every window to close first (and gives up when one refuses): a shelf closed
// that way is still open for the next launch, so the close is the quit's, not the shelf's.
class QuitWatch final : public QObject
{
public:
    static bool quitting() { return watch().m_quitting; }

    static QuitWatch &watch()
    {
        static QuitWatch *instance = [] {
            auto *w = new QuitWatch;
            w->setParent(qApp);
            qApp->installEventFilter(w);
            return w;
        }();
        return *instance;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == qApp && event->type() == QEvent::Quit) {
            m_quitting = true;
            // A quit that some other window refused leaves the program running.
            QTimer::singleShot(0, this, [this] { m_quitting = false; });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_quitting = false;
};

// The views, the scroll bar and the other widgets in front of the panel do not pass plain pointer
// moves on (most of them do not even track the mouse), so the panel never sees the pointer cross
// its edge band. Every move still passes the application's event filters: the band's resize
// cursor is chosen here, for whichever widget of a shelf window the pointer is over.
class BandCursorWatch final : public QObject
{
public:
    static void install()
    {
        static BandCursorWatch *instance = [] {
            auto *w = new BandCursorWatch;
            w->setParent(qApp);
            qApp->installEventFilter(w);
            return w;
        }();
        Q_UNUSED(instance);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseMove) {
            if (auto *widget = qobject_cast<QWidget *>(watched)) {
                if (auto *panel = qobject_cast<ShelfPanel *>(widget->window())) {
                    const auto *pointer = static_cast<QMouseEvent *>(event);
                    // A held button keeps the cursor it started with: a resize keeps its arrows
                    // while the edge catches up with the pointer, a drag-out its own cursors.
                    if (pointer->buttons() == Qt::NoButton)
                        panel->pointerMoved(pointer->globalPosition().toPoint());
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

ShelfPanel::ShelfPanel(bool translucent, QWidget *parent)
    // An ordinary window to Qt, a utility window of no group to the window manager (set before
    // each map): Qt would make a tool window the transient of its hidden group leader, and window
    // managers minimise a group's transients, or stack them under another program's later
    // window, with the group.
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_translucent(translucent)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground, translucent);
    setAttribute(Qt::WA_NoSystemBackground, translucent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(minimumWidthWhole, 240);
    resize(250, 290);
    QuitWatch::watch();
    BandCursorWatch::install();
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        qApp->installNativeEventFilter(this);
    updateMask();
}

ShelfPanel::~ShelfPanel()
{
    // The panel's animations are among the children QWidget deletes after this destructor: the
    // end of one (a running one, or a stopped one waiting for its deferred delete) would reach
    // back into a panel that is no longer one.
    m_animation = nullptr;
    for (QAbstractAnimation *animation : findChildren<QAbstractAnimation *>(Qt::FindDirectChildrenOnly))
        disconnect(animation, nullptr, this, nullptr);
}

bool ShelfPanel::onEdgeBand(const QPoint &p) const
{
    return p.x() < edgeBand || p.x() > width() - edgeBand || p.y() < edgeBand || p.y() > height() - edgeBand;
}

bool ShelfPanel::onEdgeBandOf(const QWidget *view, const QPointF &global)
{
    const auto *panel = view ? qobject_cast<const ShelfPanel *>(view->window()) : nullptr;
    return panel && panel->onEdgeBand(panel->mapFromGlobal(global).toPoint());
}

Qt::Edges ShelfPanel::edgesAt(const QPoint &p) const
{
    Qt::Edges edges;
    if (p.x() < edgeBand)
        edges |= Qt::LeftEdge;
    else if (p.x() > width() - edgeBand)
        edges |= Qt::RightEdge;
    if (p.y() < edgeBand)
        edges |= Qt::TopEdge;
    else if (p.y() > height() - edgeBand)
        edges |= Qt::BottomEdge;
    return edges;
}

bool ShelfPanel::textFieldHasFocus() const
{
    const QWidget *focus = QApplication::focusWidget();
    if (!focus || focus->window() != this)
        return false;
    return qobject_cast<const QLineEdit *>(focus) || qobject_cast<const QTextEdit *>(focus)
           || qobject_cast<const QPlainTextEdit *>(focus) || qobject_cast<const QAbstractSpinBox *>(focus);
}

QRect ShelfPanel::placedGeometry() const
{
    if (!m_cut)
        return geometry();
    // Moved as a whole since (dragged by the user, placed by the window manager): so is the frame.
    return m_placed.translated(geometry().topLeft() - m_shown.topLeft());
}

void ShelfPanel::setPlacedGeometry(const QRect &frame)
{
    QRect shown = frame;
    if (m_shownRange) {
        const int left = std::max(frame.left(), m_shownRange->first);
        const int right = std::min(frame.left() + frame.width(), m_shownRange->second);
        shown = QRect(left, frame.top(), std::max(1, right - left), frame.height());
        if (right <= left) // wholly outside: the nearest pixel column still shows
            shown.moveLeft(frame.left() >= m_shownRange->second ? m_shownRange->second - 1 : m_shownRange->first);
        if (shown.right() + 1 == m_shownRange->second && shown.width() < m_keptOnScreen)
            shown.setLeft(m_shownRange->second - m_keptOnScreen);
    }
    if (shown == frame) {
        const bool wasCut = std::exchange(m_cut, false);
        if (wasCut && layout())
            layout()->setEnabled(true);
        if (m_releaseRange) {
            m_shownRange.reset();
            m_releaseRange = false;
        }
        setGeometry(frame);
        if (wasCut) {
            // Only once the window has its whole size: raised first, the minimum would resize the
            // sliver on its own, one more size asked of the window manager on the way out.
            setMinimumWidth(minimumWidthWhole);
            if (layout()) {
                // The content was placed by hand while cut: laid out again for the whole window.
                layout()->invalidate();
                layout()->activate();
            }
        }
        return;
    }
    m_placed = frame;
    cutTo(shown);
}

void ShelfPanel::cutTo(const QRect &shown)
{
    // The content keeps the frame's size and sits where the frame is: the window shows the part
    // of the shelf that is on screen, as a panel slid partly off the edge would.
    m_shown = shown;
    if (!std::exchange(m_cut, true)) {
        if (layout())
            layout()->setEnabled(false);
        setMinimumWidth(1);
    }
    setGeometry(shown);
    const QRect inside(m_placed.topLeft() - shown.topLeft(), m_placed.size());
    if (QLayout *column = layout()) {
        for (int i = 0; i < column->count(); ++i) {
            if (QWidget *widget = column->itemAt(i)->widget())
                widget->setGeometry(inside);
        }
    }
    updateMask();
    update();
}

void ShelfPanel::setShownRange(std::optional<std::pair<int, int>> range)
{
    if (range) {
        m_shownRange = range;
        m_releaseRange = false;
        return;
    }
    if (m_cut) {
        m_releaseRange = true;
        return;
    }
    m_shownRange.reset();
    m_releaseRange = false;
}

void ShelfPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    QColor fill = pal.color(QPalette::Window);
    // A cut window draws its part of the whole card: corners and border only where the card has them.
    const QRectF whole = m_cut ? QRectF(m_placed.translated(-m_shown.topLeft())) : QRectF(rect());
    QPainterPath card;
    if (m_translucent) {
        // The card on a translucent window: a faintly see-through plate with its own corners.
        fill.setAlphaF(0.96);
        card.addRoundedRect(whole.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    } else {
        card.addRect(whole);
    }
    painter.fillPath(card, fill);
    QColor border = pal.color(QPalette::WindowText);
    // Without a compositor there is no shadow: the border alone sets the panel off.
    border.setAlphaF(Palette::isDark(pal) ? (m_translucent ? 0.18 : 0.32) : (m_translucent ? 0.12 : 0.26));
    painter.setPen(QPen(border, 1));
    if (m_translucent)
        painter.drawPath(card);
    else
        painter.drawRoundedRect(whole.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
}

void ShelfPanel::updateMask()
{
    if (m_translucent) {
        clearMask();
        return;
    }
    // Without a compositor the corners cannot be see-through: cut them off instead.
    const auto rounded = [](const QSize &size) {
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), cornerRadius, cornerRadius);
        return QRegion(path.toFillPolygon().toPolygon());
    };
    if (m_cut) {
        setMask(rounded(m_placed.size()).translated(m_placed.topLeft() - m_shown.topLeft()) & QRegion(rect()));
        return;
    }
    QRegion shape = rounded(size());
    // The shape reaches the server before the window manager has applied a step's size: one
    // for the current size alone would cut off what the step uncovers, or show what lies
    // beneath a shrinking panel's edge. Every size on the way lies within the two ends.
    if (!m_animationTarget.isNull())
        shape |= rounded(m_animationTarget.size()) | rounded(m_animationStart);
    setMask(shape);
}

void ShelfPanel::updateWindowBackground()
{
    if (!testAttribute(Qt::WA_WState_Created) || !windowHandle())
        return;
    QColor plate = palette().color(QPalette::Window);
    if (m_translucent)
        plate.setAlphaF(0.96);
    X11WindowBackground::set(windowHandle(), plate);
}

QPropertyAnimation *ShelfPanel::animateGeometry(const QRect &target, int ms)
{
    auto *animation = new QPropertyAnimation(this, "placedGeometry", this);
    animation->setDuration(ms);
    animation->setStartValue(placedGeometry());
    animation->setEndValue(target);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    m_animationTarget = target;
    m_animationStart = size();
    m_animation = animation;
    updateMask();
    emit settledSizeChanged();
    // A newer animation may have taken over by the time an older one is deleted.
    const auto ended = [this, animation] {
        if (m_animation != animation)
            return;
        m_animation = nullptr;
        m_animationTarget = QRect();
        updateMask();
        emit settledSizeChanged();
    };
    connect(animation, &QAbstractAnimation::finished, this, ended);
    connect(animation, &QObject::destroyed, this, ended);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    return animation;
}

QSize ShelfPanel::settledSize() const
{
    // A cut window's content is laid out for the whole frame already.
    if (m_cut)
        return size();
    return m_animationTarget.isNull() ? size() : m_animationTarget.size();
}

void ShelfPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Resized by the user from the band: the window is the whole frame again. The window system's
    // reports (spontaneous) never mean that: under a reparenting window manager the report of an
    // earlier step can arrive after the next step was asked for, with the last step's report still
    // to come, and a cut panel keeps the frame it was given.
    if (m_cut && !event->spontaneous() && size() != m_shown.size()) {
        m_cut = false;
        setMinimumWidth(minimumWidthWhole);
        if (layout()) {
            layout()->setEnabled(true);
            layout()->invalidate();
            layout()->activate();
        }
    }
    updateMask();
    if (geometryReported && isVisible())
        geometryReported(placedGeometry());
}

bool ShelfPanel::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    // Only the window manager's own word on where it put the window will do: the notice it
    // sends gives place and size together. The server's own notice of a new size leaves the
    // place to a later query, which may find where a later step already is, and a window
    // manager that resizes a window it does not move sends no word of its own.
    if (!m_cut || !m_shownRange || m_drag != Drag::none || !testAttribute(Qt::WA_WState_Created))
        return false;
    const auto notice = X11Desktop::placementNotice(windowHandle(), eventType, message);
    if (!notice)
        return false;
    const bool flush = m_shown.x() + m_shown.width() == m_shownRange->second;
    if (notice->fromWindowManager) {
        // Answered before Qt takes in the notice: the frame it then reports is still where it was.
        keepFlushWithEdge(notice->placed);
    } else if (flush && notice->placed.size() == m_shown.size()) {
        // The last step's size without a word on its place: the same request once more, which
        // changes nothing, has the window manager say where the window is.
        X11Desktop::askGeometry(windowHandle(), m_shown);
    }
    return false;
}

void ShelfPanel::keepFlushWithEdge(const QRect &placed)
{
    // Some window managers keep a part of every window on screen wider than a docked shelf's
    // sliver, and take a window asked to end at the screen's right edge in from it. The window
    // then reaches from where it was put to that edge again, the card still where its frame is:
    // the sliver stays flush with the edge, where the pointer pushed against it finds it, and the
    // rest of the window shows what lies beneath.
    const QRect asked = m_shown;
    const int edge = m_shownRange->second;
    // A window that ends at the edge has one place for each width: a notice with the width last
    // asked for at another place is the answer to that step, not a late one of an earlier step.
    const bool takenIn = asked.x() + asked.width() == edge && placed.size() == asked.size()
                         && placed.y() == asked.y() && placed.x() < asked.x();
    if (!takenIn)
        return;
    // Kept in mind for the frames to come: the window manager moves no window twice to the same
    // place it has reported, so a later frame would stay where it was put.
    m_keptOnScreen = edge - placed.x();
    cutTo(QRect(placed.x(), placed.y(), edge - placed.x(), placed.height()));
}

void ShelfPanel::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (geometryReported && isVisible())
        geometryReported(placedGeometry());
}

void ShelfPanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    if (userPressed)
        userPressed();
    const QPoint local = event->position().toPoint();
    m_edges = edgesAt(local);
    m_drag = m_edges ? Drag::resize : Drag::move;
    m_pressGlobal = event->globalPosition().toPoint();
    m_pressGeometry = geometry();
    m_changed = false;
    event->accept();
}

void ShelfPanel::mouseMoveEvent(QMouseEvent *event)
{
    if (m_drag == Drag::none) {
        event->ignore();
        return;
    }
    const QPoint delta = event->globalPosition().toPoint() - m_pressGlobal;
    if (delta.isNull() && !m_changed)
        return;
    m_changed = true;
    if (m_drag == Drag::move) {
        move(m_pressGeometry.topLeft() + delta);
        return;
    }
    QRect g = m_pressGeometry;
    const QSize min = minimumSize();
    if (m_edges & Qt::LeftEdge)
        g.setLeft(std::min(g.left() + delta.x(), g.right() + 1 - min.width()));
    if (m_edges & Qt::RightEdge)
        g.setRight(std::max(g.right() + delta.x(), g.left() + min.width() - 1));
    if (m_edges & Qt::TopEdge)
        g.setTop(std::min(g.top() + delta.y(), g.bottom() + 1 - min.height()));
    if (m_edges & Qt::BottomEdge)
        g.setBottom(std::max(g.bottom() + delta.y(), g.top() + min.height() - 1));
    setGeometry(g);
}

void ShelfPanel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_drag == Drag::none) {
        event->ignore();
        return;
    }
    const Drag ended = std::exchange(m_drag, Drag::none);
    // A resize held its arrows while the edge followed; the pointer may have come to rest off the
    // band (the shelf at its smallest), and no move may follow soon.
    pointerMoved(event->globalPosition().toPoint());
    if (!m_changed)
        return;
    if (ended == Drag::move && moveEnded)
        moveEnded();
    else if (ended == Drag::resize && resizeEnded)
        resizeEnded();
}

void ShelfPanel::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && onEdgeBand(event->position().toPoint())) {
        if (edgeDoubleClicked)
            edgeDoubleClicked();
        event->accept();
        return;
    }
    // Anywhere else a double click is a press like any other.
    mousePressEvent(event);
}

void ShelfPanel::pointerMoved(const QPoint &global)
{
    if (m_drag == Drag::none)
        updateCursor(mapFromGlobal(global));
}

void ShelfPanel::updateCursor(const QPoint &local)
{
    const Qt::Edges edges = rect().contains(local) ? edgesAt(local) : Qt::Edges();
    Qt::CursorShape shape = Qt::ArrowCursor;
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical)
        shape = (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge)) ? Qt::SizeFDiagCursor
                                                                                                  : Qt::SizeBDiagCursor;
    else if (horizontal)
        shape = Qt::SizeHorCursor;
    else if (vertical)
        shape = Qt::SizeVerCursor;
    if (shape == m_bandCursor)
        return;
    m_bandCursor = shape;
    // Set on the panel, the cursor shows over every widget in it that has none of its own; the
    // buttons that keep their own cursor over the band also keep the press there.
    if (shape == Qt::ArrowCursor)
        unsetCursor();
    else
        setCursor(shape);
}

namespace {

// The window keys that application-wide shortcuts (the main menu's Close and Minimize) would
// otherwise take before the panel sees them: on a shelf they are the shelf's own.
bool isWindowKey(const QKeyEvent &event)
{
    if ((event.modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier))
        != Qt::ControlModifier)
        return false;
    return event.key() == Qt::Key_W || event.key() == Qt::Key_M;
}

} // namespace

void ShelfPanel::keyPressEvent(QKeyEvent *event)
{
    // Text fields have no use for the window keys, so those reach the shelf from a field too.
    if ((!textFieldHasFocus() || isWindowKey(*event)) && keyHandler && keyHandler(*event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}


void ShelfPanel::closeEvent(QCloseEvent *event)
{
    if (!closeRequested || QuitWatch::quitting())
        return QWidget::closeEvent(event);
    // Closing the window alone would leave the shelf open with nothing showing it.
    event->ignore();
    closeRequested();
}

void ShelfPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateWindowBackground();
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) && minimized)
        minimized();
}

void ShelfPanel::showEvent(QShowEvent *event)
{
    // Sent before the window is mapped, while its properties can still be set directly.
    if (!event->spontaneous()) {
        X11Desktop::setStandaloneUtility(windowHandle());
        if (aboutToShow)
            aboutToShow();
    }
    updateWindowBackground();
    QWidget::showEvent(event);
}

bool ShelfPanel::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate && activated)
        activated();
    if (event->type() == QEvent::ShortcutOverride && isWindowKey(*static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    const bool result = QWidget::event(event);
    // Whatever the pointer comes back onto next, it does not start out with the band's arrows.
    if (event->type() == QEvent::Leave && m_drag == Drag::none)
        updateCursor(QPoint(-1, -1));
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::Enter:
    case QEvent::Leave:
        if (attentionChanged)
            attentionChanged();
        break;
    default:
        break;
    }
    return result;
}

} // namespace pondry
