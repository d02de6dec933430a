/*
 * Builds the context menu for a fixed list of shelf items and handles its entries. makeMenu()
 * assembles the menu and its submenus and stores in an entry's data the string or URL that the
 * entry's handler later reads back, checks for type and passes on to the view model, the desktop,
 * the script runner or device sync. The handlers live in this object and not in the QMenu, so
 * contextMenu() hands the object to keep() before the menu is used. The view model is held weakly
 * and tested before use, since it can go while a menu is open.
 */
#include "Actions/ActionMenu.h"

#include "Actions/ShelfActions.h"
#include "Actions/ShelfScripts.h"

#include "Common/AppModel.h"
#include "Common/DeviceSyncInterface.h"
#include "Common/DiagnosticLog.h"
#include "Common/MenuText.h"
#include "Common/SettingsState.h"
#include "Common/ShellServices.h"
#include "Common/SymbolIcon.h"
#include "Shelves/ShelfViewModel.h"
#include "actions/ActionCatalog.h"
#include "actions/ScriptsFolder.h"
#include "model/ShelfLibrary.h"
#include "model/ShelfSort.h"
#include "platform/Desktop.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace pondry {

namespace {

bool enabledFor(ActionDescriptor::Requirement requirement, const QList<ShelfItem> &items)
{
    using R = ActionDescriptor::Requirement;
    switch (requirement) {
    case R::none:
        return true;
    case R::anyItems:
        return !items.isEmpty();
    case R::oneItem:
        return items.size() == 1;
    case R::images:
        // std::all_of is true for an empty list, so the check for items is what keeps image
        // actions disabled when there are none.
        return !items.isEmpty()
            && std::all_of(items.cbegin(), items.cend(), [](const ShelfItem &item) { return item.kind() == FileKind::image; });
    }
    // Reached only by a value outside the listed requirements, which leaves the entry disabled.
    return false;
}

// Must list the same actions that ShelfActions::perform() passes to vm.share(). run() sets the
// item override for these alone, so a link action left out here would share the shelf's own
// targets instead of the menu's items.
bool isCloudLink(ActionID action)
{
    switch (action) {
    case ActionID::copyLink:
    case ActionID::dropbox:
    case ActionID::googleDrive:
    case ActionID::oneDrive:
    case ActionID::icloud:
    case ActionID::s3:
        return true;
    default:
        return false;
    }
}

// The boundaries of the user-perceived characters of `text`, so that a cut never splits an
// accented letter or an emoji.
QList<qsizetype> graphemeBoundaries(const QString &text)
{
    // The finder starts at 0, so the first value is the end of the first character and not its
    // start: “ab” gives 1 and 2. The length of the list is therefore the number of characters,
    // which copyTitle() relies on.
    QList<qsizetype> boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = finder.toNextBoundary(); at != -1; at = finder.toNextBoundary())
        boundaries.append(at);
    return boundaries; // the end of each character
}

// The new menu is made a child of `parent` because addMenu() does not take ownership. Deleting the
// top menu thus deletes its submenus.
QMenu *submenu(QMenu *parent, const QString &title, const QString &symbol)
{
    auto *menu = new QMenu(title, parent);
    SymbolIcon::apply(menu->menuAction(), symbol);
    parent->addMenu(menu);
    return menu;
}

std::unique_ptr<ActionMenu> &keptMenu()
{
    static std::unique_ptr<ActionMenu> menu;
    return menu;
}

} // namespace

ActionMenu::ActionMenu(ShelfViewModel &vm, QList<ShelfItem> items, QObject *parent)
    : QObject(parent)
    , m_vm(&vm)
    , m_items(std::move(items))
{
}

// Takes ownership of the target. The pointer returned is only borrowed, and is good until a later
// call replaces the target.
ActionMenu *ActionMenu::keep(std::unique_ptr<ActionMenu> menu)
{
    // The menu that was kept may be the sender of the entry now running: let it finish first.
    if (keptMenu())
        keptMenu().release()->deleteLater();
    // One target is kept at a time. Entries of an older menu stop working once its target's
    // deferred deletion has run, because their connections end with that object.
    keptMenu() = std::move(menu);
    return keptMenu().get();
}

QMenu *ActionMenu::contextMenu(ShelfViewModel &vm, const QList<ShelfItem> &items, QWidget *parent)
{
    // Target and menu have separate owners: the target gets no QObject parent because keep() holds
    // it, while the menu is deleted with `parent`.
    QMenu *menu = keep(std::make_unique<ActionMenu>(vm, items))->makeMenu();
    // A popup keeps its window flags when it is given a parent.
    menu->setParent(parent, menu->windowFlags());
    return menu;
}

QString ActionMenu::copyTitle(const QList<ShelfItem> &items)
{
    if (items.isEmpty())
        return ActionCatalog::descriptor(ActionID::copy).title;
    if (items.size() > 1)
        return tr("Copy %1 Items").arg(items.size());
    QString name = items.constFirst().fileName();
    const QList<qsizetype> ends = graphemeBoundaries(name);
    // With 29 characters, ends[12] closes the 13th and ends[14] the 15th, so the name keeps 13,
    // drops two and keeps the last 14. Together with the “…” that makes 28. Names of 28 or fewer
    // pass unchanged, and for longer ones both indexes are sure to exist.
    if (ends.size() > copyTitleLimit) {
        const qsizetype headEnd = ends[12];
        const qsizetype tailStart = ends[ends.size() - 15];
        name = name.left(headEnd) + QStringLiteral("…") + name.mid(tailStart);
    }
    return tr("Copy “%1”").arg(name);
}

QAction *ActionMenu::actionItem(ActionID action, QObject *parent)
{
    const ActionDescriptor &descriptor = ActionCatalog::descriptor(action);
    auto *entry = new QAction(descriptor.title, parent);
    SymbolIcon::apply(entry, descriptor.symbol);
    // run() turns this string back into the action, so the title can be changed freely, as
    // makeMenu() does for Copy.
    entry->setData(rawValue(action));
    entry->setEnabled(enabledFor(descriptor.requirement, m_items));
    // Having `this` as the context ends the connection when the target is destroyed, so the lambda
    // can't run on a dead object.
    connect(entry, &QAction::triggered, this, [this, entry] { run(entry->data()); });
    return entry;
}

QMenu *ActionMenu::makeMenu()
{
    auto *menu = new QMenu;
    // An empty menu and not null, because contextMenu() uses the result without a check.
    if (!m_vm)
        return menu;
    const AppSettings &settings = m_vm->model().settings();
    const bool hasItems = !m_items.isEmpty();
    const auto add = [&](QMenu *into, ActionID action) { into->addAction(actionItem(action, into)); };

    // Set once a stored string names a known action. Unknown strings are skipped, and a list of
    // nothing but those must not leave a separator at the top of the menu.
    bool favourites = false;
    for (const QString &raw : settings.favoriteActions) {
        if (const std::optional<ActionID> action = actionID(raw)) {
            add(menu, *action);
            favourites = true;
        }
    }
    if (favourites)
        menu->addSeparator();

    QMenu *openWith = submenu(menu, tr("Open With"), QStringLiteral("app.badge"));
    // A submenu does not pass through enabledFor(), so the rule that it needs items is applied by
    // hand, here and for More.
    openWith->menuAction()->setEnabled(hasItems);
    fillOpenWith(openWith);
    add(menu, ActionID::reveal);
    add(menu, ActionID::quickLook);
    menu->addSeparator();

    sendToDeviceMenu(menu);
    add(menu, ActionID::airdrop);
    add(menu, ActionID::mail);
    add(menu, ActionID::messages);
    // The other ways of sharing are offered by the action's own menu, built when it runs.
    QMenu *more = submenu(menu, tr("More"), QStringLiteral("square.and.arrow.up"));
    more->menuAction()->setEnabled(hasItems);
    add(more, ActionID::shareMore);
    menu->addSeparator();

    for (ActionID action : ShelfActions::offeredCloudLinkActions(settings))
        add(menu, action);
    menu->addSeparator();

    // Made by hand instead of through add(), because its catalogue title is replaced by one that
    // names the file or the count.
    QAction *copy = actionItem(ActionID::copy, menu);
    // Shortened first, so that the cut counts the characters the name really has.
    copy->setText(MenuText::literal(copyTitle(m_items)));
    menu->addAction(copy);
    add(menu, ActionID::copyToFolder);
    add(menu, ActionID::moveToFolder);
    add(menu, ActionID::compress);
    moreActionsMenu(menu);
    menu->addSeparator();

    sortMenu(menu);
    add(menu, ActionID::clear);
    add(menu, ActionID::dock);
    add(menu, ActionID::customize);
    QAction *settingsEntry = menu->addAction(tr("Settings…"));
    settingsEntry->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    SymbolIcon::apply(settingsEntry, QStringLiteral("gearshape"));
    connect(settingsEntry, &QAction::triggered, this, &ActionMenu::openSettings);
    return menu;
}

QMenu *ActionMenu::sendToDeviceMenu(QMenu *parent)
{
    // Device sync may be absent. That is treated like having no targets, and the submenu is left
    // out altogether.
    DeviceSyncInterface *devices = ShellServices::shared().deviceSync;
    const QList<DeviceEntry> targets = devices ? devices->sendTargets() : QList<DeviceEntry>();
    if (targets.isEmpty())
        return nullptr;
    QMenu *menu = submenu(parent, tr("Send to Device"), QStringLiteral("iphone.and.arrow.forward"));
    for (const DeviceEntry &target : targets) {
        // Only the name is made literal, before the suffix joins it, so that a “&” in a device's
        // name shows as text.
        QString title = MenuText::literal(target.name);
        if (target.nearby)
            title += QStringLiteral(" \u2014 ") + tr("Nearby");
        QAction *entry = menu->addAction(title);
        SymbolIcon::apply(entry, target.symbol);
        entry->setData(target.id);
        entry->setEnabled(!m_items.isEmpty());
        connect(entry, &QAction::triggered, this, [this, entry] { sendToDevice(entry->data()); });
    }
    return menu;
}

QMenu *ActionMenu::moreActionsMenu(QMenu *parent)
{
    QMenu *menu = submenu(parent, tr("More Actions"), QStringLiteral("ellipsis.circle"));
    for (ActionID action : {ActionID::open, ActionID::rename, ActionID::copyPaths, ActionID::addFromClipboard})
        menu->addAction(actionItem(action, menu));
    menu->addSeparator();
    for (ActionID action : {ActionID::showInNewShelf, ActionID::moveToNewShelf, ActionID::remove})
        menu->addAction(actionItem(action, menu));
    menu->addSeparator();

    QMenu *scripts = submenu(menu, tr("Your Scripts"), QStringLiteral("terminal"));
    const QList<CustomScript> list = m_vm ? ScriptsFolder::menuScripts(m_vm->model().settings().scriptsEnabled)
                                          : QList<CustomScript>();
    for (const CustomScript &script : list) {
        QAction *entry = scripts->addAction(MenuText::literal(script.displayName()));
        // Stored as a QUrl, where the other entries store strings; runScript() accepts no other
        // type.
        entry->setData(script.url);
        entry->setEnabled(!m_items.isEmpty());
        connect(entry, &QAction::triggered, this, [this, entry] { runScript(entry->data()); });
    }
    // The separator needs scripts above it, but Manage Scripts… is added either way, so the
    // submenu is never empty.
    if (!list.isEmpty())
        scripts->addSeparator();
    QAction *manage = scripts->addAction(tr("Manage Scripts…"));
    connect(manage, &QAction::triggered, this, &ActionMenu::manageScripts);
    return menu;
}

QMenu *ActionMenu::sortMenu(QMenu *parent)
{
    QMenu *menu = submenu(parent, tr("Sort By"), QStringLiteral("arrow.up.arrow.down"));
    // Null when the view model has gone or the library has no such shelf; then no mode is ticked.
    const Shelf *shelf = m_vm ? m_vm->model().library().shelf(m_vm->shelfID()) : nullptr;
    const std::pair<ShelfSort, QString> modes[] = {
        {ShelfSort::dateAdded, tr("Date Added")},       {ShelfSort::nameAscending, tr("Name, A to Z")},
        {ShelfSort::nameDescending, tr("Name, Z to A")}, {ShelfSort::kind, tr("Kind")},
        {ShelfSort::size, tr("Size, biggest first")},
    };
    for (const auto &[mode, title] : modes) {
        QAction *entry = menu->addAction(title);
        // The string form is what sort() reads back with json::fromString().
        entry->setData(json::toString(mode));
        entry->setCheckable(true);
        entry->setChecked(shelf && shelf->sort == mode);
        connect(entry, &QAction::triggered, this, [this, entry] { sort(entry->data()); });
    }
    return menu;
}

void ActionMenu::run(const QVariant &data)
{
    // A vanished view model, data of another type and, below, an unknown action all end quietly
    // before anything is changed.
    if (!m_vm || data.typeId() != QMetaType::QString)
        return;
    const std::optional<ActionID> action = actionID(data.toString());
    if (!action)
        return;
    // A link is made by the view model's share flow, which uploads the shelf's action targets:
    // for a menu built for other items (a group's) those items stand in for them meanwhile. The
    // share flow lets them go when it ends.
    if (isCloudLink(*action) && !m_vm->actionOverride() && m_items != m_vm->actionTargets()) {
        // Set before perform(), because ShelfActions::perform() hands the share flow a service and
        // not the items. An override that is already in place is left alone by the condition
        // above.
        m_vm->setActionOverride(m_items);
        m_vm->perform(*action, m_items);
        // If the flow is idle now, it either never started or has already ended, so no later end
        // would clear the override and it would stay for actions to come. m_vm is tested again
        // because the view model may have gone during perform().
        if (m_vm && m_vm->share().isIdle())
            m_vm->setActionOverride(std::nullopt);
        return;
    }
    m_vm->perform(*action, m_items);
}

void ActionMenu::fillOpenWith(QMenu *menu)
{
    if (m_items.isEmpty()) {
        menu->addAction(tr("No Applications"))->setEnabled(false);
        return;
    }
    // The desktop reads the files' types and the desktop entries off the GUI thread; the
    // submenu fills in when they are known, open or not.
    QAction *waiting = menu->addAction(tr("Looking for Applications…"));
    waiting->setEnabled(false);
    QList<QUrl> urls;
    for (const ShelfItem &item : m_items)
        urls.append(item.url);
    // The answer may come after the menu or this object was deleted, and both pointers are null
    // then. `waiting` is a plain pointer, but it is a child of the menu and so lives as long as
    // `target` unless removed here.
    QPointer<QMenu> target(menu);
    QPointer<ActionMenu> self(this);
    Desktop::shared().applicationsFor(urls, [target, self, waiting](const QList<Desktop::Application> &found) {
        if (!target || !self)
            return;
        QMenu *into = target;
        // Taken out before anything is added, so that the first action further down is the first
        // application and not this placeholder.
        into->removeAction(waiting);
        delete waiting;
        if (found.isEmpty()) {
            into->addAction(tr("No Applications"))->setEnabled(false);
            return;
        }
        for (const Desktop::Application &application : found) {
            QAction *entry = into->addAction(MenuText::literal(application.name));
            entry->setData(application.id);
            if (!application.icon.isEmpty()) {
                // A leading slash marks a path to an image file, as in
                // “/usr/share/pixmaps/editor.png”. Anything else, such as “editor”, is looked up
                // in the icon theme.
                const QIcon icon = application.icon.startsWith(u'/') ? QIcon(application.icon)
                                                                     : QIcon::fromTheme(application.icon);
                entry->setIcon(icon);
            }
            connect(entry, &QAction::triggered, self.data(), [self, entry] {
                if (self)
                    self->openWith(entry->data());
            });
        }
        // The submenu takes over the first application's icon. If that one is null, the symbol set
        // by submenu() stays. The list has a first action here because an empty result returned
        // above.
        if (!into->actions().constFirst()->icon().isNull())
            into->menuAction()->setIcon(into->actions().constFirst()->icon());
    });
}

void ActionMenu::openWith(const QVariant &data)
{
    if (!m_vm || data.typeId() != QMetaType::QString || m_items.isEmpty())
        return;
    QList<QUrl> urls;
    for (const ShelfItem &item : m_items)
        urls.append(item.url);
    const QString application = data.toString();
    Desktop::shared().openWith(application, urls,
                               ShelfActions::reportFailure(*m_vm, QStringLiteral("open with"),
                                                           tr("Couldn't open it with that application")));
}

void ActionMenu::sort(const QVariant &data)
{
    if (!m_vm || data.typeId() != QMetaType::QString)
        return;
    // A string that names no sort mode leaves the shelf's order as it is.
    if (const std::optional<ShelfSort> mode = json::fromString<ShelfSort>(data.toString()))
        m_vm->setSort(*mode);
}

void ActionMenu::runScript(const QVariant &data)
{
    if (!m_vm || data.typeId() != QMetaType::QUrl)
        return;
    // The script is rebuilt from its URL alone, so the entry does not depend on the list that was
    // read when the menu was built.
    ShelfScripts::run(CustomScript{data.toUrl()}, m_items, *m_vm);
}

void ActionMenu::sendToDevice(const QVariant &data)
{
    if (!m_vm || data.typeId() != QMetaType::QString)
        return;
    // Looked up afresh and tested again, because the menu may have been open for a while since
    // sendToDeviceMenu() asked.
    if (DeviceSyncInterface *devices = ShellServices::shared().deviceSync)
        devices->sendTo(data.toString(), m_items, *m_vm);
}

void ActionMenu::openSettings()
{
    // Nothing opens while no function has been set for presenting windows.
    if (ShellServices::shared().presentWindow)
        ShellServices::shared().presentWindow(QStringLiteral("settings"));
}

void ActionMenu::manageScripts()
{
    // Chosen before the window is asked for, so that it comes up at the Actions section.
    SettingsState::shared().setSection(SettingsSection::actions);
    openSettings();
}

} // namespace pondry
