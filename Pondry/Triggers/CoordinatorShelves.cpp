/*
 * Forwards keyboard actions to the shelf coordinator, either as they are or aimed at the shelf it
 * reports as frontmost. The front shelf is asked for anew on each call and nothing about it is
 * kept here; when there is none, the actions aimed at it do nothing. Docking, detail and closing
 * need just the ShelfWindow interface, while the menu, the command bar and the view model's
 * actions need the concrete window controller from frontController().
 */
#include "Triggers/CoordinatorShelves.h"

#include "Shelves/ShelfCoordinator.h"
#include "Shelves/ShelfViewModel.h"
#include "Shelves/ShelfWindowController.h"

namespace pondry {

CoordinatorShelves::CoordinatorShelves(ShelfCoordinator &coordinator, std::function<void()> activate)
    : m_coordinator(coordinator)
    , m_activate(std::move(activate))
{
}

void CoordinatorShelves::newShelf(const QList<ShelfItem> &items)
{
    m_coordinator.newShelf(items);
}

void CoordinatorShelves::reopenLastClosed()
{
    m_coordinator.reopenLastClosed();
}

void CoordinatorShelves::closeAll()
{
    m_coordinator.closeAll();
}

void CoordinatorShelves::toggleDockAll()
{
    m_coordinator.toggleDockAll();
}

void CoordinatorShelves::arrangeShelves()
{
    m_coordinator.arrangeShelves();
}

void CoordinatorShelves::focusNextShelf()
{
    m_coordinator.focusNextShelf();
}

void CoordinatorShelves::focusShelf(int number)
{
    m_coordinator.focusShelf(number);
}

bool CoordinatorShelves::hasFront() const
{
    return m_coordinator.frontmostController() != nullptr;
}

ShelfWindowController *CoordinatorShelves::frontController() const
{
    // Null both when there is no front shelf and when its window is of another class, so callers
    // need a single test.
    return dynamic_cast<ShelfWindowController *>(m_coordinator.frontmostController());
}

void CoordinatorShelves::bringFrontForward()
{
    ShelfWindow *window = m_coordinator.frontmostController();
    if (!window)
        return;
    // A docked shelf may be retracted, so it is expanded before it is raised.
    if (window->dockedEdge())
        window->expand();
    if (m_activate)
        m_activate();
    window->makeKeyAndOrderFront();
    // The window was raised directly, so the coordinator has to be told which shelf it was.
    m_coordinator.noteRaised(window->shelfID());
}

void CoordinatorShelves::showFrontMenu()
{
    if (ShelfWindowController *controller = frontController())
        controller->showContextMenu();
}

void CoordinatorShelves::showFrontCommandBar()
{
    if (ShelfWindowController *controller = frontController())
        controller->viewModel()->setShowCommandBar(true);
}

void CoordinatorShelves::showFrontDetail()
{
    if (ShelfWindow *window = m_coordinator.frontmostController())
        window->showDetail();
}

void CoordinatorShelves::performOnFront(ActionID action)
{
    if (ShelfWindowController *controller = frontController())
        controller->viewModel()->perform(action);
}

void CoordinatorShelves::closeFront()
{
    if (ShelfWindow *window = m_coordinator.frontmostController())
        m_coordinator.close(window->shelfID(), false);
}

std::optional<DockEdge> CoordinatorShelves::frontDockedEdge() const
{
    ShelfWindow *window = m_coordinator.frontmostController();
    // No edge means that there is no front shelf or that it floats; hasFront() tells the two
    // apart.
    return window ? window->dockedEdge() : std::nullopt;
}

void CoordinatorShelves::dockFront(std::optional<DockEdge> edge)
{
    if (ShelfWindow *window = m_coordinator.frontmostController())
        window->dock(edge);
}

void CoordinatorShelves::undockFront()
{
    if (ShelfWindow *window = m_coordinator.frontmostController())
        window->undock();
}

} // namespace pondry
