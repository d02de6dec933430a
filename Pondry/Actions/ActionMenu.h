#pragma once

#include "Shelves/ShelfViewModel.h"
#include "actions/ActionID.h"
#include "model/ShelfItem.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <memory>

class QAction;
class QMenu;
class QWidget;

namespace pondry {

// The context menu of a shelf's items, and the target of its entries. It is built for the
// items given (the action targets, all items, or a group's items) and every entry acts on
// those items, cloud links and scripts included. Each entry's data says what it does: an
// action's raw value, a sort mode's raw value, a script's file URL; its title, with the names
// of files, scripts, applications and devices in it, is only shown.
//
// Entries reach this object while it lives; whoever pops the menu up keeps it (`keep`). GUI
// thread only.
class ActionMenu final : public QObject
{
    Q_OBJECT

public:
    // Names that the menu shortens in its Copy entry: longer ones keep their first 13 and last 14
    // characters (grapheme clusters) around "…".
    static constexpr int copyTitleLimit = 28;

    ActionMenu(ShelfViewModel &vm, QList<ShelfItem> items, QObject *parent = nullptr);

    ShelfViewModel *vm() const { return m_vm; }
    const QList<ShelfItem> &items() const { return m_items; }

    // A new menu for the items, read from the settings and the scripts folder as they are now;
    // the caller owns it.
    QMenu *makeMenu();

    // The entry for one action: its catalogue title and symbol, enabled as its requirement and
    // the number of items allow.
    QAction *actionItem(ActionID action, QObject *parent);
    // The title of the Copy entry for these items, as it reads (the entry shows its "&" as text).
    static QString copyTitle(const QList<ShelfItem> &items);

    // The entry handlers; data of another type than expected does nothing.
    void run(const QVariant &data);
    void sort(const QVariant &data);
    void runScript(const QVariant &data);
    // Sends the items to the paired device whose id is `data`.
    void sendToDevice(const QVariant &data);
    // Opens the items in the application whose desktop file id is `data`.
    void openWith(const QVariant &data);
    void openSettings();
    void manageScripts();

    // Keeps the most recently built menu's target alive, replacing the one before.
    static ActionMenu *keep(std::unique_ptr<ActionMenu> menu);
    // A new menu for the items owned by `parent`, with a kept target: what a shelf window pops
    // up for its keyboard and mouse.
    static QMenu *contextMenu(ShelfViewModel &vm, const QList<ShelfItem> &items, QWidget *parent);

private:
    QMenu *moreActionsMenu(QMenu *parent);
    // None when no device is paired.
    QMenu *sendToDeviceMenu(QMenu *parent);
    QMenu *sortMenu(QMenu *parent);
    void fillOpenWith(QMenu *menu);

    QPointer<ShelfViewModel> m_vm;
    const QList<ShelfItem> m_items;
};

} // namespace pondry
