#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace pondry {

class ShelfViewModel;
struct ItemGroup;

// What a menu entry runs when chosen. Entries do not own their targets, so whoever builds the
// menu keeps them alive while it can still be chosen.
class GroupMenuTarget : public QObject
{
    Q_OBJECT

public:
    explicit GroupMenuTarget(std::function<void()> run) : m_run(std::move(run)) {}

public Q_SLOTS:
    void fire()
    {
        // The action may rebuild a menu and with it drop this target: keep the closure alive.
        const std::function<void()> run = m_run;
        if (run)
            run();
    }

private:
    std::function<void()> m_run;
};

// The context menu of a group in a shelf: open, spread or rename it, then the item actions for
// its members.
class GroupMenu
{
public:
    // What a menu entry runs when chosen.
    using Target = GroupMenuTarget;

    GroupMenu() = delete;

    // The targets of the group menu built last; emptied by the next build.
    static std::vector<std::unique_ptr<Target>> &targets();

    // An entry that runs `action`, its target kept in `targets()`.
    static QAction *item(const QString &title, const QString &symbol, std::function<void()> action,
                         QObject *parent);

    // The group's own commands first, a separator, then the item actions of its members (when
    // the quick actions are there to build them). The caller owns the menu.
    static QMenu *menu(ShelfViewModel &vm, const ItemGroup &group, QWidget *parent = nullptr);
};

} // namespace pondry
