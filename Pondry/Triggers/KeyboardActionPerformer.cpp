#include "Triggers/KeyboardActionPerformer.h"

#include "Common/ScreenshotControllerInterface.h"

namespace pondry {

KeyboardActionPerformer::KeyboardActionPerformer(Environment environment)
    : m_env(std::move(environment))
{
}

void KeyboardActionPerformer::perform(KeyboardAction action)
{
    Shelves *shelves = m_env.shelves;
    if (!shelves)
        return;
    const auto capture = [this](ScreenshotControllerInterface::Mode mode) {
        if (ScreenshotControllerInterface *screenshots = m_env.screenshots ? m_env.screenshots() : nullptr)
            screenshots->capture(mode);
    };

    switch (KeyboardAction::Value(action)) {
    case KeyboardAction::newShelf:
        shelves->newShelf({});
        return;
    case KeyboardAction::newClipboardShelf:
        if (m_env.pasteIntoNewShelf)
            m_env.pasteIntoNewShelf();
        return;
    case KeyboardAction::reopenLastShelf:
        shelves->reopenLastClosed();
        return;
    case KeyboardAction::closeAllShelves:
        shelves->closeAll();
        return;
    case KeyboardAction::toggleDockAll:
        shelves->toggleDockAll();
        return;
    case KeyboardAction::arrangeShelves:
        shelves->arrangeShelves();
        return;
    case KeyboardAction::selectShelf:
        shelves->focusNextShelf();
        return;
    case KeyboardAction::captureArea:
        capture(ScreenshotControllerInterface::Mode::area);
        return;
    case KeyboardAction::captureWindow:
        capture(ScreenshotControllerInterface::Mode::window);
        return;
    case KeyboardAction::captureScreen:
        capture(ScreenshotControllerInterface::Mode::screen);
        return;
    case KeyboardAction::shelf1:
    case KeyboardAction::shelf2:
    case KeyboardAction::shelf3:
    case KeyboardAction::shelf4:
    case KeyboardAction::shelf5:
    case KeyboardAction::shelf6:
    case KeyboardAction::shelf7:
    case KeyboardAction::shelf8:
    case KeyboardAction::shelf9:
        shelves->focusShelf(action.shelfNumber().value_or(1));
        return;
    default:
        break;
    }

    // The rest act on the front shelf.
    if (!shelves->hasFront())
        return;
    switch (KeyboardAction::Value(action)) {
    case KeyboardAction::openActionMenu:
        shelves->bringFrontForward();
        shelves->showFrontMenu();
        return;
    case KeyboardAction::openCommandBar:
        shelves->bringFrontForward();
        shelves->showFrontCommandBar();
        return;
    case KeyboardAction::clearShelf:
        shelves->performOnFront(ActionID::clear);
        return;
    case KeyboardAction::closeShelf:
        shelves->closeFront();
        return;
    case KeyboardAction::copyContent:
        shelves->performOnFront(ActionID::copy);
        return;
    case KeyboardAction::paste:
        shelves->performOnFront(ActionID::paste);
        return;
    case KeyboardAction::dockLeft:
        shelves->dockFront(DockEdge::left);
        return;
    case KeyboardAction::dockRight:
        shelves->dockFront(DockEdge::right);
        return;
    case KeyboardAction::dockNearest:
        if (shelves->frontDockedEdge())
            shelves->undockFront();
        else
            shelves->dockFront(std::nullopt);
        return;
    case KeyboardAction::openDetail:
        shelves->bringFrontForward();
        shelves->showFrontDetail();
        return;
    case KeyboardAction::quickLook:
        shelves->bringFrontForward();
        shelves->performOnFront(ActionID::quickLook);
        return;
    default:
        return;
    }
}

} // namespace pondry
