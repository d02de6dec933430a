// Quick actions in a real shelf window: the window controller offers the window actions the
// executor asks for and pops up the item menu from its keyboard entry point. Offscreen, with
// fake screens and a manual clock.

#include "Pondry/Actions/ActionsTestFixture.h"
#include "Pondry/Shelves/FakeScreens.h"

#include "Actions/ActionMenu.h"
#include "Shelves/DropContainerView.h"
#include "Shelves/ShelfCoordinator.h"
#include "Shelves/ShelfPanel.h"
#include "Shelves/ShelfWindowController.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>

namespace {

using namespace pondry;
using namespace pondry::test;

// Swaps the base fixture's coordinator for one that makes real window controllers, and sets the
// static menu and preview hooks. Those hooks and the shared coordinator pointer outlive a single
// test, so the destructor has to put them back.
class ShelfWindowMenuTest : public ActionsTest
{
protected:
    ShelfWindowMenuTest()
    {
        ShelfCoordinator::Environment env;
        env.screens = &screens;
        // Called for each window the coordinator makes. It captures the fixture, whose screens and
        // clock the windows use, so the windows must be gone before the fixture is.
        env.makeWindow = [this](const QUuid &id, ShelfCoordinator &c) {
            ShelfWindowController::Environment w;
            w.screens = &screens;
            w.scheduler = clock;
            // Without animation a frame can be compared right after the action that changes it.
            w.animationMs = 0;
            w.mouseButtonsDown = [] { return false; };
            return std::make_unique<ShelfWindowController>(id, c, w);
        };
        shelves = std::make_unique<ShelfCoordinator>(*model, env);
        ShellServices::shared().coordinator = shelves.get();
        ShelfWindowController::contextMenuBuilder = &ActionMenu::contextMenu;
        // Records the request instead of showing a preview. The list keeps every call, the parent
        // only the latest one.
        ShelfWindowController::previewPresenter = [this](const QList<QUrl> &urls, int index, QWidget *shelf) {
            previews.append({urls, index});
            previewParent = shelf;
        };
    }
    ~ShelfWindowMenuTest() override
    {
        ShelfWindowController::contextMenuBuilder = nullptr;
        ShelfWindowController::previewPresenter = nullptr;
        // Points the shared services back at the base fixture's coordinator before this one is
        // destroyed, so they never hold a dangling pointer.
        ShellServices::shared().coordinator = &coordinator;
        shelves.reset();
    }

    // Opens a shelf and lets it settle: the first drain handles what opening posted, the clock
    // then moves past the settle time, and the second drain handles what that set off. The cast
    // holds because makeWindow creates no other type; a null controller stays null, which is why
    // callers assert the result.
    ShelfWindowController *openWindow(const QList<ShelfItem> &items)
    {
        const QUuid id = shelves->newShelf(items);
        drainEvents();
        clock->advance(ProgrammaticMoves::defaultSettle);
        drainEvents();
        return static_cast<ShelfWindowController *>(shelves->controller(id));
    }
    // Looks only at menus parented directly to the owner, and skips hidden ones, since a closed
    // menu may still exist as a child. Null means that no menu is open.
    static QMenu *shownMenu(QWidget *owner)
    {
        for (QMenu *menu : owner->findChildren<QMenu *>(Qt::FindDirectChildrenOnly)) {
            if (menu->isVisible())
                return menu;
        }
        return nullptr;
    }
    // Separators appear as "-", so an entry's position in the list matches its position in the
    // menu.
    static QStringList titles(const QMenu *menu)
    {
        QStringList out;
        for (const QAction *action : menu->actions())
            out.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return out;
    }

    // Declared before shelves because the windows keep a pointer to it.
    FakeScreens screens;
    std::unique_ptr<ShelfCoordinator> shelves;
    QList<QPair<QList<QUrl>, int>> previews;
    QWidget *previewParent = nullptr;
};

TEST_F(ShelfWindowMenuTest, TheKeyboardMenuActsOnTheShelfsTargetsAndRunsThroughTheExecutor)
{
    const ShelfItem a = fileItem("a.txt");
    const ShelfItem b = fileItem("b.txt");
    ShelfWindowController *window = openWindow({a, b});
    ASSERT_TRUE(window);
    ShelfViewModel *shelfVM = window->viewModel();
    // Both items become targets, hence the 2 in the "Copy 2 Items" title below.
    shelfVM->selectAll();

    window->showContextMenu();
    QMenu *menu = shownMenu(window->content());
    ASSERT_TRUE(menu) << "the item menu pops up in the panel's content";
    EXPECT_TRUE(window->isKey());
    EXPECT_TRUE(titles(menu).contains(QStringLiteral("Copy 2 Items"))) << titles(menu).join(u'|').toStdString();

    // An entry runs on the targets the menu was built for.
    QAction *reveal = nullptr;
    // Found by the action ID in its data, so the check doesn't depend on the entry's title.
    for (QAction *action : menu->actions()) {
        if (action->data() == rawValue(ActionID::reveal))
            reveal = action;
    }
    ASSERT_TRUE(reveal);
    reveal->trigger();
    drainEvents();
    // One call carries both files, rather than one call for each.
    ASSERT_EQ(desktop->calls.size(), 1);
    EXPECT_EQ(desktop->calls.first().kind, QStringLiteral("reveal"));
    EXPECT_EQ(desktop->calls.first().paths, (QStringList{a.url.toLocalFile(), b.url.toLocalFile()}));

    // The Menu key and Shift+F10 open it too.
    for (const auto &[key, modifiers] : {std::pair{Qt::Key_Menu, Qt::KeyboardModifiers()},
                                         std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
        // The menu from the step before has to go first, or shownMenu could return it and the key
        // would seem to work.
        menu->close();
        drainEvents();
        EXPECT_TRUE(window->handleKey(QKeyEvent(QEvent::KeyPress, key, modifiers)));
        menu = shownMenu(window->content());
        ASSERT_TRUE(menu) << "key " << key;
    }
    // Plain F10 is left unhandled; only the Shift combination opens the menu.
    EXPECT_FALSE(window->handleKey(QKeyEvent(QEvent::KeyPress, Qt::Key_F10, Qt::NoModifier)));

    // No builder: the keys open nothing.
    shownMenu(window->content())->close();
    drainEvents();
    // The destructor clears this hook as well, so nothing needs restoring here.
    ShelfWindowController::contextMenuBuilder = nullptr;
    window->showContextMenu();
    EXPECT_FALSE(shownMenu(window->content()));
}

TEST_F(ShelfWindowMenuTest, TheWindowCarriesOutDockPreviewAndMenuActions)
{
    const ShelfItem a = fileItem("a.png");
    const ShelfItem b = fileItem("b.txt");
    ShelfWindowController *window = openWindow({a, b});
    ASSERT_TRUE(window);
    ShelfViewModel *shelfVM = window->viewModel();
    // The view model reaches the window through this lookup. The cast makes both sides pointers to
    // the same base type.
    ASSERT_EQ(ShelfWindowActions::of(*shelfVM), static_cast<ShelfWindowActions *>(window));

    // The dock action toggles: tucked to the nearer side, then back to the frame from before.
    const QRectF before = window->frame();
    shelfVM->perform(ActionID::dock, {});
    EXPECT_TRUE(window->dockedEdge());
    // The docked edge is also recorded on the shelf in the library, not just in the window.
    EXPECT_TRUE(model->library().shelf(shelfVM->shelfID())->dockEdge);
    shelfVM->perform(ActionID::dock, {});
    EXPECT_FALSE(window->dockedEdge());
    EXPECT_EQ(window->frame(), before);

    // Previews start at a valid index; the window parents them.
    window->quickLook({a.url, b.url}, 1);
    window->quickLook({a.url, b.url}, 7);
    window->quickLook({}, 0);
    ASSERT_EQ(previews.size(), 2);
    EXPECT_EQ(previews[0].second, 1);
    EXPECT_EQ(previews[1].second, 1) << "an index past the end shows the last file";
    EXPECT_EQ(previewParent, window->panel());

    // "More…" pops its menu up 30 in from the panel's right edge and 30 up from its bottom.
    shelfVM->perform(ActionID::shareMore, QList<ShelfItem>{a});
    drainEvents();
    QMenu *more = nullptr;
    // A QMenu is a window of its own even when it has a parent, so this search finds it whoever
    // owns it.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *m = qobject_cast<QMenu *>(top); m && m->isVisible())
            more = m;
    }
    ASSERT_TRUE(more);
    EXPECT_EQ(titles(more).first(), QStringLiteral("Mail"));
    const QSize size = window->content()->size();
    // The point passed in counts y up from the bottom, while widget coordinates count down from
    // the top. With content 200 wide and 240 high, (170, 30) becomes (170, 210) before it is
    // mapped to the screen.
    EXPECT_EQ(window->menuPosition(QPointF(size.width() - 30, 30)),
              window->content()->mapToGlobal(QPoint(size.width() - 30, size.height() - 30)));
    // Leaves no popup open when the fixture takes the windows down.
    more->close();
    drainEvents();
}

} // namespace
