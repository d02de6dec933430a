#pragma once

#include "Common/KeyboardActionPerformerInterface.h"
#include "actions/ActionID.h"
#include "model/DockEdge.h"
#include "model/ShelfItem.h"

#include <QList>

#include <functional>
#include <optional>

namespace pondry {

class ScreenshotControllerInterface;

// Carries out the keyboard actions of the global shortcuts on the shelves. Actions on the front
// shelf do nothing, silently, while no shelf window exists. GUI thread.
class KeyboardActionPerformer final : public KeyboardActionPerformerInterface
{
public:
    // What the actions reach: in the program, the shelf coordinator and its front window.
    class Shelves
    {
    public:
        virtual ~Shelves() = default;
        virtual void newShelf(const QList<ShelfItem> &items) = 0;
        virtual void reopenLastClosed() = 0;
        virtual void closeAll() = 0;
        virtual void toggleDockAll() = 0;
        virtual void arrangeShelves() = 0;
        virtual void focusNextShelf() = 0;
        virtual void focusShelf(int number) = 0;

        // Whether a shelf window exists; the calls below act on the front one.
        virtual bool hasFront() const = 0;
        // Expanded when docked, raised and given the keyboard focus.
        virtual void bringFrontForward() = 0;
        virtual void showFrontMenu() = 0;
        virtual void showFrontCommandBar() = 0;
        virtual void showFrontDetail() = 0;
        virtual void performOnFront(ActionID action) = 0;
        virtual void closeFront() = 0;
        virtual std::optional<DockEdge> frontDockedEdge() const = 0;
        // No edge: the nearer one.
        virtual void dockFront(std::optional<DockEdge> edge) = 0;
        virtual void undockFront() = 0;
    };

    struct Environment
    {
        Shelves *shelves = nullptr;
        // Opens a new shelf with what the clipboard holds now, as every other "Paste into New
        // Shelf" does (its beep when nothing is usable, its notice when it cannot be saved).
        std::function<void()> pasteIntoNewShelf;
        std::function<ScreenshotControllerInterface *()> screenshots;
    };

    explicit KeyboardActionPerformer(Environment environment);

    void perform(KeyboardAction action) override;

private:
    Environment m_env;
};

} // namespace pondry
