#pragma once

#include "Shelves/ProgrammaticMoves.h"
#include "Shelves/ShelfViewModel.h"
#include "Shelves/ShelfWindow.h"
#include "Shelves/ShelfWindowActions.h"
#include "Shelves/ShelfWindowHost.h"
#include "model/DockEdge.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;
class QMenu;
class QPropertyAnimation;

namespace pondry {

class AppModel;
class DropContainerView;
class ScreenProvider;
class ShelfCoordinator;
class ShelfPanel;

// One shelf's window: owns the shelf's panel and view model, places the panel, fades it in
// and out, docks, retracts, expands and snaps it, saves its frame when the user moves it,
// keeps it on the right desktops, turns keys into shelf operations and watches clicks outside
// a shelf in detail mode. Frames are in the shelves' bottom-left coordinates and become Qt's
// only here, at the panel. GUI thread only.
class ShelfWindowController final : public QObject,
                                    public ShelfWindow,
                                    public ShelfWindowHost,
                                    public ShelfWindowActions
{
    Q_OBJECT

public:
    struct Environment
    {
        ScreenProvider *screens = nullptr;
        std::shared_ptr<Scheduler> scheduler;
        // A compositor runs: fades and translucent corners.
        bool compositing = false;
        // Length of animated frame changes; 0 moves at once.
        int animationMs = 200;
        // Whether a mouse button is held now (a move reported meanwhile is a drag in progress).
        std::function<bool()> mouseButtonsDown;
    };

    // Builds the item menu the keyboard opens (the quick actions' menu), owned by `parent`;
    // unset or returning nullptr: no menu.
    static std::function<QMenu *(ShelfViewModel &viewModel, const QList<ShelfItem> &items, QWidget *parent)>
        contextMenuBuilder;
    // Shows the preview window for the files, starting at `index`; unset: previews show nothing.
    static std::function<void(const QList<QUrl> &urls, int index, QWidget *shelf)> previewPresenter;

    ShelfWindowController(const QUuid &shelfID, ShelfCoordinator &coordinator, Environment environment);
    ~ShelfWindowController() override;

    ShelfPanel *panel() const { return m_panel.get(); }
    ShelfViewModel *viewModel() const { return m_viewModel.get(); }
    const std::shared_ptr<Scheduler> &scheduler() const { return m_env.scheduler; }
    DropContainerView *content() const { return m_content; }

    // ShelfWindow
    QUuid shelfID() const override { return m_shelfID; }
    void present(std::optional<QPointF> at) override;
    void fadeOutAndClose(std::function<void()> done) override;
    QRectF frame() const override;
    bool isVisible() const override;
    void moveTo(const QRectF &frame) override;
    void orderFront() override;
    void makeKeyAndOrderFront() override;
    bool isKey() const override;
    std::optional<DockEdge> dockedEdge() const override { return m_dockedEdge; }
    void dock(std::optional<DockEdge> edge) override;
    // Also ShelfWindowActions'.
    void undock() override;
    void expand() override;
    void noteFirstDrop() override;
    void notify(const QString &message) override;
    void showDetail() override;
    void tearDown() override;
    void removeOutsideClickMonitors() override;

    // ShelfWindowHost
    QRectF panelFrame() const override { return frame(); }
    std::optional<QRectF> screenVisibleFrame() const override;
    QRectF clampToScreen(const QRectF &frame) const override;
    void movePanel(const QRectF &frame, bool animate) override;
    void updateOutsideClickMonitors() override;
    void closeShelf(bool clearingItems) override;
    void addItems(const QList<ShelfItem> &items) override;
    QWidget *dialogParent() const override;

    // ShelfWindowActions
    void dock() override { dock(std::nullopt); }
    void quickLook(const QList<QUrl> &urls, int index) override;
    void popUpMenu(QMenu *menu, const QPointF &point) override;
    // Where popUpMenu puts a menu's top left corner, in Qt's global coordinates.
    QPoint menuPosition(const QPointF &point) const;

    // Docking.
    void scheduleRetract(double seconds);
    void retract(DockEdge edge);
    void snapIntoPlace();
    // A double click on the panel's edge band, as the doubleClickEdge setting says.
    void edgeCommand();

    // The key map: true when the key was a shelf command.
    bool handleKey(const QKeyEvent &event);
    void showContextMenu();
    // A press anywhere (Qt's global coordinates) while the outside-click watch is on.
    void handleOutsideClick(const QPoint &globalPosition);

    void saveFrame();
    void applyCollectionBehavior();
    bool receivedFirstDrop() const { return m_receivedFirstDrop; }
    const std::optional<QRectF> &undockedFrame() const { return m_undockedFrame; }
    // The screen a docked panel belongs to, by name; empty while it floats.
    const QString &dockScreen() const { return m_dockScreen; }
    // True while a frame change of the program's own is still being reported.
    bool isMovingProgrammatically() const { return m_moves.isActive(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setFrame(const QRectF &frame, bool animate);
    bool isAnimatingFrame() const;
    void geometryReported(const QRect &geometry);
    void moveEnded();
    void resizeEnded();
    // The visible frame docking works in: the dock screen's while docked, else the panel's.
    QRectF dockingVisibleFrame() const;
    void fade(qreal to, int ms, std::function<void()> done);
    void restoreFromMinimized();
    // The pointer is over the expanded docked panel or between it and its edge.
    bool pointerHoldsDockedPanel() const;

    const QUuid m_shelfID;
    ShelfCoordinator &m_coordinator;
    AppModel &m_model;
    Environment m_env;
    std::unique_ptr<ShelfPanel> m_panel;
    DropContainerView *m_content = nullptr;
    std::unique_ptr<ShelfViewModel> m_viewModel;
    ProgrammaticMoves m_moves;
    QPointer<QPropertyAnimation> m_frameAnimation;
    // Where the running frame animation ends, in Qt's coordinates.
    QRect m_frameTarget;
    ProgrammaticMoves::Token m_animationToken = 0;
    QRect m_lastGeometry;
    QPointer<QPropertyAnimation> m_fadeAnimation;

    std::optional<DockEdge> m_dockedEdge;
    std::optional<QRectF> m_undockedFrame;
    QString m_dockScreen;
    std::optional<Scheduler::TaskId> m_retractWork;
    bool m_receivedFirstDrop = false;
    bool m_watchingOutsideClicks = false;
    QMetaObject::Connection m_globalClicks;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace pondry
