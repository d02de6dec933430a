#include "Shelves/ShelfWindowController.h"

#include "Common/AppModel.h"
#include "Shelves/DropContainerView.h"
#include "Shelves/ShelfCoordinator.h"
#include "Shelves/ShelfGeometry.h"
#include "Shelves/ShelfPanel.h"
#include "model/ShelfArrangement.h"
#include "platform/GlobalButtonMonitor.h"
#include "platform/ScreenProvider.h"
#include "platform/X11Desktop.h"
#include "storage/TimerScheduler.h"

#include <memory>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <chrono>
#include <utility>

namespace pondry {

std::function<QMenu *(ShelfViewModel &, const QList<ShelfItem> &, QWidget *)> ShelfWindowController::contextMenuBuilder;
std::function<void(const QList<QUrl> &, int, QWidget *)> ShelfWindowController::previewPresenter;

namespace {

// A fade's length, in milliseconds: in when shown, out when closed.
constexpr int fadeInMs = 150;
constexpr int fadeOutMs = 120;

std::shared_ptr<Scheduler> schedulerOr(std::shared_ptr<Scheduler> given)
{
    if (given)
        return given;
    static std::shared_ptr<Scheduler> timers = std::make_shared<TimerScheduler>(QCoreApplication::instance());
    return timers;
}

} // namespace

ShelfWindowController::ShelfWindowController(const QUuid &shelfID, ShelfCoordinator &coordinator,
                                             Environment environment)
    : m_shelfID(shelfID)
    , m_coordinator(coordinator)
    , m_model(coordinator.model())
    , m_env(std::move(environment))
    , m_moves(*(m_env.scheduler = schedulerOr(m_env.scheduler)))
{
    if (!m_env.screens)
        m_env.screens = &coordinator.screens();
    if (!m_env.mouseButtonsDown)
        m_env.mouseButtonsDown = [] { return QGuiApplication::mouseButtons() != Qt::NoButton; };

    m_panel = std::make_unique<ShelfPanel>(m_env.compositing);
    m_viewModel = std::make_unique<ShelfViewModel>(shelfID, m_model, m_env.scheduler);
    m_viewModel->setHost(this);

    m_content = new DropContainerView(this, m_panel.get());
    auto *layout = new QVBoxLayout(m_panel.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content);

    ShelfPanel *panel = m_panel.get();
    // The window is named after its shelf, for the window manager and for assistive technology.
    // Naming a shelf reads its files' kinds: only a change of this shelf or of the naming
    // setting is worth it.
    auto named = std::make_shared<std::optional<std::pair<std::optional<Shelf>, bool>>>();
    const auto name = [this, named] {
        if (!m_panel || !m_viewModel)
            return;
        const Shelf *shelf = m_model.library().shelf(m_viewModel->shelfID());
        std::pair<std::optional<Shelf>, bool> now{shelf ? std::optional<Shelf>(*shelf) : std::nullopt,
                                                  m_model.settings().intelligentNames};
        if (*named == now)
            return;
        *named = std::move(now);
        m_panel->setWindowTitle(m_viewModel->title());
    };
    name();
    connect(&m_model, &AppModel::libraryChanged, m_panel.get(), name);
    connect(&m_model, &AppModel::settingsChanged, m_panel.get(), name);
    panel->keyHandler = [this](const QKeyEvent &event) { return handleKey(event); };
    panel->userPressed = [this] {
        // The user has the window now: an animation still running would fight the drag.
        if (m_frameAnimation)
            m_frameAnimation->stop();
        m_moves.clear();
    };
    panel->moveEnded = [this] { moveEnded(); };
    panel->resizeEnded = [this] { resizeEnded(); };
    panel->edgeDoubleClicked = [this] { edgeCommand(); };
    panel->geometryReported = [this](const QRect &geometry) { geometryReported(geometry); };
    panel->activated = [this] { m_coordinator.noteRaised(m_shelfID); };
    // A shelf window goes only through the coordinator, which keeps the shelf's state with it.
    panel->closeRequested = [this] { m_coordinator.close(m_shelfID, false); };
    panel->minimized = [this] {
        // After the state change has been handled: the window manager has the window by then.
        QMetaObject::invokeMethod(this, [this] { restoreFromMinimized(); }, Qt::QueuedConnection);
    };
    // Denied the focus it never asked for, a new window is flagged as demanding attention by some
    // window managers (at the map, or at the raise of a window of an application that is not the
    // active one), which panels show as an urgent entry. A shelf comes to the front without the
    // keyboard on purpose and never needs the user's attention: the flag is taken back whenever
    // it is set.
    panel->winId();
    X11Desktop::refuseDemandsAttention(panel->windowHandle());
    // A shelf clicked has the keys, also where the window manager already counts it focused.
    X11Desktop::givePressedKeyboard(panel->windowHandle());
    panel->aboutToShow = [this, alive = m_alive] {
        applyCollectionBehavior();
        // Asked again once the map has gone out: some window managers take the window on without
        // the desktop it asked for before the map (a transient goes with its leader, "every
        // desktop" becomes the last one) and honour only the request about a window they manage.
        QTimer::singleShot(0, m_panel.get(), [this, alive] {
            if (*alive && m_panel->isVisible())
                applyCollectionBehavior();
        });
    };
    // Leave events arrive before the window knows the pointer has gone: judged once they are
    // handled.
    panel->attentionChanged = [this, alive = m_alive] {
        QTimer::singleShot(0, m_panel.get(), [this, alive] {
            if (*alive)
                m_viewModel->setAttended(m_panel->isVisible() && (m_panel->isActiveWindow() || m_panel->underMouse()));
        });
    };
    m_viewModel->setAttended(false);

    applyCollectionBehavior();
}

ShelfWindowController::~ShelfWindowController()
{
    *m_alive = false;
    removeOutsideClickMonitors();
    if (m_retractWork)
        m_env.scheduler->cancel(*m_retractWork);
    if (m_frameAnimation)
        m_frameAnimation->stop();
    m_moves.clear();
    // The view model may outlive nothing of ours: it reads its host until it goes.
    m_viewModel->setHost(nullptr);
    m_viewModel.reset();
    m_panel.reset();
}

// ---- placement ----

QRectF ShelfWindowController::frame() const
{
    // While the panel slides, the frame it is heading for: whatever is placed, saved or resized
    // meanwhile starts from where the panel is going, not from a step of the way.
    return m_env.screens->fromQt(QRectF(isAnimatingFrame() ? m_frameTarget : m_panel->placedGeometry()));
}

bool ShelfWindowController::isAnimatingFrame() const
{
    return m_frameAnimation && m_frameAnimation->state() == QAbstractAnimation::Running;
}

bool ShelfWindowController::isVisible() const
{
    return m_panel->isVisible();
}

void ShelfWindowController::setFrame(const QRectF &frame, bool animate)
{
    const QRect target = m_env.screens->toQt(frame).toAlignedRect();
    if (m_frameAnimation) {
        // Its token lives on until its settling time ends; the new change takes over.
        m_frameAnimation->stop();
        m_moves.finished(m_animationToken);
    }
    const ProgrammaticMoves::Token token = m_moves.begin(target);
    if (!animate || m_env.animationMs <= 0 || !m_panel->isVisible() || m_panel->placedGeometry() == target) {
        m_panel->setPlacedGeometry(target);
        m_moves.finished(token);
        return;
    }
    QPropertyAnimation *animation = m_panel->animateGeometry(target, m_env.animationMs);
    m_frameAnimation = animation;
    m_frameTarget = target;
    m_animationToken = token;
    connect(animation, &QPropertyAnimation::finished, this, [this, token] { m_moves.finished(token); });
}

void ShelfWindowController::moveTo(const QRectF &frame)
{
    setFrame(frame, true);
}

void ShelfWindowController::movePanel(const QRectF &frame, bool animate)
{
    setFrame(frame, animate);
}

QRectF ShelfWindowController::clampToScreen(const QRectF &frame) const
{
    return ShelfGeometry::clampToScreen(frame, m_env.screens->screens());
}

std::optional<QRectF> ShelfWindowController::screenVisibleFrame() const
{
    if (m_env.screens->screens().isEmpty())
        return std::nullopt;
    return dockingVisibleFrame();
}

QRectF ShelfWindowController::dockingVisibleFrame() const
{
    const QList<ScreenInfo> screens = m_env.screens->screens();
    if (m_dockedEdge && !m_dockScreen.isEmpty()) {
        if (const auto screen = ShelfGeometry::screenNamed(screens, m_dockScreen))
            return screen->visibleFrame;
    }
    const auto screen = ShelfGeometry::screenMostlyHolding(screens, frame());
    return screen ? screen->visibleFrame : frame();
}

void ShelfWindowController::present(std::optional<QPointF> at)
{
    const QSizeF size = m_viewModel->preferredSize();
    const Shelf *shelf = m_model.library().shelf(m_shelfID);
    QRectF target;
    if (shelf && shelf->frame && !at) {
        target = shelf->frame->toRect();
    } else {
        const AppSettings &settings = m_model.settings();
        const QPointF origin = ShelfGeometry::initialOrigin(size, at, m_env.screens->pointer(), settings.shelfLocation,
                                                            m_env.screens->screens());
        target = QRectF(origin, size);
    }
    setFrame(clampToScreen(target), false);

    if (m_fadeAnimation)
        m_fadeAnimation->stop();
    if (m_env.compositing)
        m_panel->setWindowOpacity(0);
    const bool takesFocus = m_model.settings().shelfTakesFocus;
    // Mapped without a user time, a window tells the window manager it is not to be focused; one
    // that is to be focused carries the time of the user's last input, so that focus-stealing
    // prevention lets it have the keyboard.
    m_panel->setAttribute(Qt::WA_ShowWithoutActivating, !takesFocus);
    m_panel->show();
    m_panel->raise();
    if (takesFocus)
        m_panel->activateWindow();
    fade(1.0, fadeInMs, nullptr);

    if (const Shelf *now = m_model.library().shelf(m_shelfID); now && now->dockEdge)
        dock(now->dockEdge);
}

void ShelfWindowController::fade(qreal to, int ms, std::function<void()> done)
{
    if (m_fadeAnimation)
        m_fadeAnimation->stop();
    if (!m_env.compositing || ms <= 0 || !m_panel->isVisible()) {
        // Without a compositor a window cannot be see-through: it shows and goes at once.
        m_panel->setWindowOpacity(1.0);
        if (done)
            done();
        return;
    }
    auto *animation = new QPropertyAnimation(m_panel.get(), "windowOpacity", m_panel.get());
    animation->setDuration(ms);
    animation->setStartValue(m_panel->windowOpacity());
    animation->setEndValue(to);
    m_fadeAnimation = animation;
    if (done)
        connect(animation, &QPropertyAnimation::finished, this, std::move(done));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ShelfWindowController::fadeOutAndClose(std::function<void()> done)
{
    QPointer<ShelfPanel> panel(m_panel.get());
    fade(0.0, fadeOutMs, [panel, done = std::move(done)] {
        if (panel)
            panel->hide();
        if (done)
            done();
    });
}

void ShelfWindowController::orderFront()
{
    if (!m_panel->isVisible())
        m_panel->show();
    m_panel->raise();
}

void ShelfWindowController::makeKeyAndOrderFront()
{
    orderFront();
    m_panel->activateWindow();
}

void ShelfWindowController::restoreFromMinimized()
{
    if (!(m_panel->windowState() & Qt::WindowMinimized))
        return;
    // A shelf has no taskbar entry to come back from: it stays on screen, as it was.
    m_panel->setWindowState(m_panel->windowState() & ~Qt::WindowMinimized);
    m_panel->show();
    orderFront();
    m_coordinator.noteRaised(m_shelfID);
}

bool ShelfWindowController::isKey() const
{
    return m_panel->isActiveWindow();
}

void ShelfWindowController::applyCollectionBehavior()
{
    const Shelf *shelf = m_model.library().shelf(m_shelfID);
    const bool ownSpace = (shelf && shelf->keepInOwnSpace) || m_model.settings().keepInCurrentSpace;
    m_panel->winId(); // the native window, so that the property can be set before mapping
    X11Desktop::setOnAllDesktops(m_panel->windowHandle(), !ownSpace);
}

// ---- frames reported by the window system ----

void ShelfWindowController::geometryReported(const QRect &geometry)
{
    // Qt reports a change when it is asked for and again when the window system confirms it:
    // only a geometry that differs from the last one is news.
    if (geometry == std::exchange(m_lastGeometry, geometry))
        return;
    if (m_moves.report(geometry))
        return;
    if (m_dockedEdge)
        return;
    if (m_panel->isUserDragging())
        return saveFrame();
    // Moved by someone else (the window manager's own move, a keyboard move): settled now.
    if (m_model.settings().snapIntoPlace && !m_env.mouseButtonsDown())
        snapIntoPlace();
    saveFrame();
}

void ShelfWindowController::moveEnded()
{
    if (m_dockedEdge)
        return;
    if (m_model.settings().snapIntoPlace)
        snapIntoPlace();
    saveFrame();
}

void ShelfWindowController::resizeEnded()
{
    saveFrame();
    if (m_viewModel->mode() == ShelfViewModel::Mode::detail && !m_viewModel->isBusySharing()
        && !m_viewModel->dragActions()) {
        const QSizeF size = frame().size();
        ShelfLibrary library = m_model.library();
        library.update(m_shelfID, [size](Shelf &s) { s.openSize = CodableRect{0, 0, size.width(), size.height()}; });
        m_model.setLibrary(library);
    }
}

void ShelfWindowController::saveFrame()
{
    // A docked panel stands at its edge: its frame there is not where the shelf lives.
    if (m_dockedEdge)
        return;
    const QRectF f = frame();
    ShelfLibrary library = m_model.library();
    library.update(m_shelfID, [f](Shelf &s) { s.frame = CodableRect::fromRect(f); });
    m_model.setLibrary(library);
}

// ---- docking ----

void ShelfWindowController::dock(std::optional<DockEdge> edge)
{
    const QRectF current = frame();
    if (!m_dockedEdge) {
        m_undockedFrame = current;
        const auto screen = ShelfGeometry::screenMostlyHolding(m_env.screens->screens(), current);
        m_dockScreen = screen ? screen->name : QString();
    }
    DockEdge chosen = edge ? *edge : ShelfGeometry::nearerEdge(current, dockingVisibleFrame());
    const QList<ScreenInfo> screens = m_env.screens->screens();
    if (const auto screen = ShelfGeometry::screenNamed(screens, m_dockScreen))
        chosen = ShelfGeometry::dockableEdge(chosen, current, *screen, screens);
    m_dockedEdge = chosen;
    // The window covers only what lies on the docking screen: slid off the edge, it is the sliver.
    const QRectF screen = m_env.screens->toQt(dockingVisibleFrame());
    m_panel->setShownRange(std::pair<int, int>(qRound(screen.left()), qRound(screen.left() + screen.width())));
    ShelfLibrary library = m_model.library();
    library.update(m_shelfID, [chosen](Shelf &s) {
        s.dockEdge = chosen;
        s.isRetracted = true;
    });
    m_model.setLibrary(library);
    scheduleRetract(0);
}

void ShelfWindowController::scheduleRetract(double seconds)
{
    if (!m_dockedEdge)
        return;
    if (m_retractWork)
        m_env.scheduler->cancel(*m_retractWork);
    std::weak_ptr<bool> alive = m_alive;
    m_retractWork = m_env.scheduler->schedule(
        std::chrono::milliseconds(qRound64(seconds * 1000)), [this, alive] {
            if (alive.expired())
                return;
            m_retractWork.reset();
            if (!m_dockedEdge)
                return;
            // The pointer resting over the panel or in the strip between it and the edge
            // would wake it again as soon as it slid away: it stays out, and is asked again.
            if (pointerHoldsDockedPanel())
                return scheduleRetract(DropContainerView::retractDelay);
            retract(*m_dockedEdge);
        });
}

bool ShelfWindowController::pointerHoldsDockedPanel() const
{
    if (!m_dockedEdge || m_viewModel->isRetracted())
        return false;
    const QRectF f = frame();
    const QRectF v = dockingVisibleFrame();
    // Only a panel that came out at its edge: one just docked from where it floated goes at once.
    if (f != ShelfGeometry::expanded(f, *m_dockedEdge, v))
        return false;
    const QRectF reach = *m_dockedEdge == DockEdge::right
                             ? QRectF(f.x(), f.y(), v.x() + v.width() - f.x(), f.height())
                             : QRectF(v.x(), f.y(), f.x() + f.width() - v.x(), f.height());
    const QPointF p = m_env.screens->pointer();
    return p.x() >= reach.x() && p.x() < reach.x() + reach.width() && p.y() >= reach.y()
           && p.y() < reach.y() + reach.height();
}

void ShelfWindowController::retract(DockEdge edge)
{
    if (!m_dockedEdge)
        return;
    setFrame(ShelfGeometry::retracted(frame(), edge, dockingVisibleFrame()), true);
    m_viewModel->setRetracted(true);
}

void ShelfWindowController::expand()
{
    if (!m_dockedEdge)
        return;
    if (m_retractWork) {
        m_env.scheduler->cancel(*m_retractWork);
        m_retractWork.reset();
    }
    setFrame(ShelfGeometry::expanded(frame(), *m_dockedEdge, dockingVisibleFrame()), true);
    m_viewModel->setRetracted(false);
}

void ShelfWindowController::undock()
{
    if (!m_dockedEdge)
        return;
    m_dockedEdge.reset();
    m_dockScreen.clear();
    ShelfLibrary library = m_model.library();
    library.update(m_shelfID, [](Shelf &s) {
        s.dockEdge.reset();
        s.isRetracted = false;
    });
    m_model.setLibrary(library);
    if (m_undockedFrame)
        setFrame(clampToScreen(*m_undockedFrame), true);
    // Let go once the panel is whole again, so that it floats like any window.
    m_panel->setShownRange(std::nullopt);
    m_viewModel->setRetracted(false);
}

void ShelfWindowController::snapIntoPlace()
{
    if (m_dockedEdge)
        return;
    const QRectF current = frame();
    const QRectF snapped =
        ShelfArrangement::snap(current, m_coordinator.framesOfOtherShelves(m_shelfID), dockingVisibleFrame(),
                               ShelfGeometry::snapThreshold, ShelfGeometry::snapGap);
    if (snapped != current)
        setFrame(snapped, true);
}

void ShelfWindowController::noteFirstDrop()
{
    if (m_receivedFirstDrop)
        return;
    m_receivedFirstDrop = true;
    if (m_model.settings().retractAfterFirstDrop && !m_dockedEdge)
        dock(std::nullopt);
}

void ShelfWindowController::edgeCommand()
{
    switch (m_model.settings().doubleClickEdge) {
    case AppSettings::DoubleClickEdge::dock:
        if (m_dockedEdge)
            undock();
        else
            dock(std::nullopt);
        return;
    case AppSettings::DoubleClickEdge::retract:
        // A docked shelf under the pointer is expanded already: the double click tucks it away,
        // and brings it out again once it is tucked away.
        if (!m_dockedEdge)
            dock(std::nullopt);
        else if (m_viewModel->isRetracted())
            expand();
        else
            retract(*m_dockedEdge);
        return;
    case AppSettings::DoubleClickEdge::none:
        return;
    }
}

// ---- the view model and the coordinator ----

void ShelfWindowController::notify(const QString &message)
{
    m_viewModel->notify(message);
}

void ShelfWindowController::showDetail()
{
    m_viewModel->setMode(ShelfViewModel::Mode::detail);
}

void ShelfWindowController::tearDown()
{
    m_viewModel->tearDown();
}

void ShelfWindowController::closeShelf(bool clearingItems)
{
    m_coordinator.close(m_shelfID, clearingItems);
}

void ShelfWindowController::addItems(const QList<ShelfItem> &items)
{
    m_coordinator.addItems(items, m_shelfID);
}

QWidget *ShelfWindowController::dialogParent() const
{
    return m_panel.get();
}

// ---- keys ----

bool ShelfWindowController::handleKey(const QKeyEvent &event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    const bool command = modifiers & Qt::ControlModifier;
    ShelfViewModel &vm = *m_viewModel;
    // Shift makes another character: Ctrl+Shift+E is not Ctrl+E.
    if (command && !(modifiers & Qt::ShiftModifier)) {
        switch (event.key()) {
        case Qt::Key_E:
            vm.toggleMode();
            return true;
        case Qt::Key_Z:
            vm.undo();
            return true;
        case Qt::Key_G:
            vm.groupSelection();
            return true;
        case Qt::Key_W:
            m_coordinator.close(m_shelfID, false);
            return true;
        case Qt::Key_C:
            vm.performFromKeys(ActionID::copy);
            return true;
        case Qt::Key_V:
            vm.perform(ActionID::paste);
            return true;
        case Qt::Key_A:
            vm.selectAll();
            return true;
        case Qt::Key_K:
            vm.setShowCommandBar(true);
            return true;
        default:
            break;
        }
    }
    // The keyboard's own way to a context menu on Linux: the Menu key, or Shift+F10.
    if (event.key() == Qt::Key_Menu || (event.key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
        showContextMenu();
        return true;
    }
    // The keyboard's press of the missing item's "Locate…"; any other Return stays unhandled.
    if (!command && (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) && vm.locateFromKeys())
        return true;
    if (!command && event.key() == Qt::Key_Space) {
        vm.performFromKeys(ActionID::quickLook);
        return true;
    }
    switch (event.key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        vm.performFromKeys(ActionID::remove);
        return true;
    case Qt::Key_Escape:
        vm.goBack();
        return true;
    case Qt::Key_Left:
    case Qt::Key_Up:
        vm.moveSelection(-1);
        return true;
    case Qt::Key_Right:
    case Qt::Key_Down:
        vm.moveSelection(1);
        return true;
    default:
        return false;
    }
}

void ShelfWindowController::showContextMenu()
{
    if (!m_content || !contextMenuBuilder)
        return;
    makeKeyAndOrderFront();
    m_content->setFocus();
    QMenu *menu = contextMenuBuilder(*m_viewModel, m_viewModel->actionTargets(), m_content);
    if (!menu)
        return;
    // Under the panel's top-right corner: 24 in from the right, 26 down from the top.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_content->mapToGlobal(QPoint(m_content->width() - 24, 26)));
}

// ---- window actions ----

void ShelfWindowController::quickLook(const QList<QUrl> &urls, int index)
{
    if (urls.isEmpty() || !previewPresenter)
        return;
    previewPresenter(urls, qBound(0, index, int(urls.size()) - 1), m_panel.get());
}

QPoint ShelfWindowController::menuPosition(const QPointF &point) const
{
    // The point counts up from the content's bottom edge; Qt counts down from its top.
    const QWidget *content = m_content ? static_cast<const QWidget *>(m_content) : m_panel.get();
    return content->mapToGlobal(QPointF(point.x(), content->height() - point.y())).toPoint();
}

void ShelfWindowController::popUpMenu(QMenu *menu, const QPointF &point)
{
    if (!menu)
        return;
    makeKeyAndOrderFront();
    menu->popup(menuPosition(point));
}

// ---- outside clicks ----

void ShelfWindowController::removeOutsideClickMonitors()
{
    if (m_watchingOutsideClicks) {
        qApp->removeEventFilter(this);
        m_watchingOutsideClicks = false;
    }
    disconnect(m_globalClicks);
}

void ShelfWindowController::updateOutsideClickMonitors()
{
    removeOutsideClickMonitors();
    if (m_viewModel->mode() != ShelfViewModel::Mode::detail || !m_model.settings().autoCloseDetailView)
        return;
    GlobalButtonMonitor &global = GlobalButtonMonitor::shared();
    global.start();
    m_globalClicks = connect(&global, &GlobalButtonMonitor::pressed, this, [this](const QPoint &position, int button) {
        if (button == 1 || button == 3)
            handleOutsideClick(position);
    });
    qApp->installEventFilter(this);
    m_watchingOutsideClicks = true;
}

bool ShelfWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // Presses on Pondry's own windows; a press seen twice (here and globally) does no harm.
    if (m_watchingOutsideClicks && event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        const auto *press = static_cast<QMouseEvent *>(event);
        if (press->button() == Qt::LeftButton || press->button() == Qt::RightButton)
            handleOutsideClick(press->globalPosition().toPoint());
    }
    return QObject::eventFilter(watched, event);
}

void ShelfWindowController::handleOutsideClick(const QPoint &globalPosition)
{
    ShelfViewModel &vm = *m_viewModel;
    if (vm.mode() != ShelfViewModel::Mode::detail || vm.isBusySharing() || vm.showCustomize())
        return;
    if (m_panel->geometry().contains(globalPosition))
        return;
    // The preview window belongs to the shelf it shows.
    if (QWidget *under = QApplication::widgetAt(globalPosition)) {
        if (under->window()->objectName() == QLatin1String("quickLookWindow"))
            return;
    }
    vm.setMode(ShelfViewModel::Mode::stack);
}

} // namespace pondry
