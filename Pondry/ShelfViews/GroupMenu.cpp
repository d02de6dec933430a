#include "ShelfViews/GroupMenu.h"

#include "ShelfViews/ShelfMotion.h"
#include "ShelfViews/ShelfSymbol.h"
#include "Shelves/ShelfViewModel.h"
#include "Shelves/ShelfWindowController.h"
#include "model/ItemGroup.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>

namespace pondry {

std::vector<std::unique_ptr<GroupMenu::Target>> &GroupMenu::targets()
{
    static std::vector<std::unique_ptr<Target>> list;
    return list;
}

QAction *GroupMenu::item(const QString &title, const QString &symbol, std::function<void()> action, QObject *parent)
{
    auto target = std::make_unique<Target>(std::move(action));
    auto *entry = new QAction(title, parent);
    entry->setProperty("symbol", symbol);
    entry->setIcon(ShelfSymbol::icon(symbol));
    QObject::connect(entry, &QAction::triggered, target.get(), &Target::fire);
    targets().push_back(std::move(target));
    return entry;
}

QMenu *GroupMenu::menu(ShelfViewModel &vm, const ItemGroup &group, QWidget *parent)
{
    QMenu *menu = nullptr;
    if (ShelfWindowController::contextMenuBuilder)
        menu = ShelfWindowController::contextMenuBuilder(vm, group.items, parent);
    if (!menu)
        menu = new QMenu(parent);

    targets().clear();
    // The menu can outlive the shelf's window: act only while the view model is there.
    const QPointer<ShelfViewModel> model(&vm);
    const QUuid id = group.id;
    QAction *open = item(QCoreApplication::translate("GroupMenu", "Open Group"), QStringLiteral("folder"),
                         [model, id] {
                             if (model)
                                 model->setOpenGroup(id);
                         },
                         menu);
    QAction *spread = item(QCoreApplication::translate("GroupMenu", "Spread Out"), QStringLiteral("arrow.left.and.right"),
                           [model, group] {
                               if (model)
                                   ShelfMotion::animate([&] { model->spread(group); });
                           },
                           menu);
    QAction *rename = item(QCoreApplication::translate("GroupMenu", "Rename Group…"), QStringLiteral("pencil"),
                           [model, group] {
                               if (model)
                                   model->renameGroup(group);
                           },
                           menu);

    const QList<QAction *> existing = menu->actions();
    QAction *before = existing.isEmpty() ? nullptr : existing.constFirst();
    menu->insertActions(before, {open, spread, rename});
    QAction *separator = new QAction(menu);
    separator->setSeparator(true);
    menu->insertAction(before, separator);
    // The item actions below come with the theme's icons, when there is a theme at all.
    return ShelfSymbol::drawIcons(menu);
}

} // namespace pondry
