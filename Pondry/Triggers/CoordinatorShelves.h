#pragma once

#include "Triggers/KeyboardActionPerformer.h"

#include <functional>

namespace pondry {

class ShelfCoordinator;
class ShelfWindowController;

// The keyboard actions' view of the program's shelves: the coordinator, and for the front
// shelf its window controller and view model.
class CoordinatorShelves final : public KeyboardActionPerformer::Shelves
{
public:
    // `activate` brings the program to the front, taking the focus from the active program.
    CoordinatorShelves(ShelfCoordinator &coordinator, std::function<void()> activate);

    void newShelf(const QList<ShelfItem> &items) override;
    void reopenLastClosed() override;
    void closeAll() override;
    void toggleDockAll() override;
    void arrangeShelves() override;
    void focusNextShelf() override;
    void focusShelf(int number) override;
    bool hasFront() const override;
    void bringFrontForward() override;
    void showFrontMenu() override;
    void showFrontCommandBar() override;
    void showFrontDetail() override;
    void performOnFront(ActionID action) override;
    void closeFront() override;
    std::optional<DockEdge> frontDockedEdge() const override;
    void dockFront(std::optional<DockEdge> edge) override;
    void undockFront() override;

private:
    ShelfWindowController *frontController() const;

    ShelfCoordinator &m_coordinator;
    std::function<void()> m_activate;
};

} // namespace pondry
