#include "Shell/StatusItemController.h"

#include "Common/WebLink.h"
#include "Common/AlertPresenter.h"
#include "Common/AppModel.h"
#include "Common/ClosureMenuItem.h"
#include "Common/MenuText.h"
#include "Common/PasteboardImportInterface.h"
#include "Common/ShelfCoordinatorInterface.h"
#include "Common/ShellServices.h"
#include "Shell/ShortcutsActions.h"
#include "Shell/StatusItemIcon.h"
#include "Shell/TrayHostWatch.h"
#include "Common/SymbolIcon.h"
#include "Shell/WindowPresenter.h"
#include "platform/XEmbedTrayColors.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QCursor>
#include "platform/Desktop.h"
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QSet>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

namespace pondry {

StatusItemController::MenuHook StatusItemController::captureItemsHook;
StatusItemController::MenuHook StatusItemController::extraItemsHook;
StatusItemController::DeleteUploadHook StatusItemController::confirmDeleteHook;

namespace {

ClosureMenuItem *addCommand(QMenu *menu, const QString &title, const QString &symbol, ClosureMenuItem::Handler handler)
{
    auto *item = new ClosureMenuItem(title, std::move(handler), {}, menu);
    if (!symbol.isEmpty())
        SymbolIcon::apply(item, symbol);
    menu->addAction(item);
    return item;
}

QAction *addDisabled(QMenu *menu, const QString &title)
{
    QAction *item = menu->addAction(title);
    item->setEnabled(false);
    return item;
}

// A titled submenu; its parent item has no action of its own.
QMenu *addSubmenu(QMenu *menu, const QString &title)
{
    auto *submenu = new QMenu(menu);
    QAction *parent = menu->addMenu(submenu);
    parent->setText(title);
    return submenu;
}


using WebLink::isWebLink;

// Shelves listed in a list of the menu; more go to a submenu at its end.
constexpr qsizetype shelvesListed = 20;

QString itemCount(qsizetype count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

} // namespace

StatusItemController::StatusItemController(AppModel &model, QObject *parent)
    : StatusItemController(model, ShellServices::shared(), parent)
{
}

StatusItemController::StatusItemController(AppModel &model, ShellServices &services, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_services(services)
    , m_menu(new QMenu)
{
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        // Alt is sampled once, as the menu opens; pressing it later changes nothing. A menu
        // built for the same state is shown as it is.
        const bool altHeld = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier);
        if (m_stale || altHeld != m_altHeld || overBus() != m_builtOverBus
            || (m_nextExpiry && now() >= *m_nextExpiry))
            rebuild(altHeld);
    });
    // A hidden menu is rebuilt only when it is about to show; these only matter while it shows.
    connect(&m_model, &AppModel::settingsChanged, this, &StatusItemController::rebuildSoon);
    connect(&m_model, &AppModel::libraryChanged, this, &StatusItemController::rebuildSoon);
    connect(&m_model, &AppModel::historyChanged, this, &StatusItemController::rebuildSoon);
    connect(&m_names, &ShelfNameCache::namesArrived, this, &StatusItemController::rebuildSoon);
    // Without colours of the tray's own, the icon's ink follows the light or dark scheme the
    // desktop is switched to while the program runs.
    QCoreApplication::instance()->installEventFilter(this);
    // Built now so the shelves' names are worked out before the first opening, which builds it
    // again with the items the launch adds through the menu hooks. A library still being read
    // is not waited for: the tray shows meanwhile, and the first build follows the library.
    if (m_model.isLibraryLoaded()) {
        rebuild(false);
    } else {
        connect(&m_model, &AppModel::libraryLoaded, this, [this] {
            // An open menu was built on opening, which waited for the library.
            if (m_menu->isVisible())
                return;
            rebuild(false);
            m_stale = true;
        }, Qt::SingleShotConnection);
    }
    m_stale = true;
}

bool StatusItemController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance())
        updateIcon();
    return QObject::eventFilter(watched, event);
}

void StatusItemController::updateIcon()
{
    if (!m_item)
        return;
    // An XEmbed tray shows the pixmap as it is, on the panel's ground: drawn in the colour the
    // tray gives its icons, it stands out as the panel's text does, also on a panel darker or
    // lighter than the desktop's scheme. A StatusNotifier host draws the named symbolic icon
    // in its own colours; the scheme's ink is for trays that say nothing.
    const std::optional<QColor> trayInk = m_trayColors ? m_trayColors->foreground() : std::nullopt;
    const QColor ink = trayInk ? *trayInk : StatusItemIcon::ink(StatusItemIcon::variantForPalette());
    if (m_shownInk == ink.rgba())
        return;
    m_shownInk = ink.rgba();
    m_item->setIcon(StatusItemIcon::itemIcon(ink));
}

StatusItemController::~StatusItemController()
{
    setVisible(false);
    delete m_menu;
}

void StatusItemController::waitForHost(TrayHostWatch *hosts)
{
    m_hosts = hosts;
    connect(hosts, &TrayHostWatch::ready, this, [this] {
        if (m_wanted && !m_item)
            setVisible(true);
    });
}

void StatusItemController::setVisible(bool visible)
{
    m_wanted = visible;
    if (visible == isVisible())
        return;
    if (visible && m_hosts && !m_hosts->isReady()) {
        m_hosts->start();
        return;
    }
    if (!visible) {
        m_item->hide();
        delete m_item;
        m_item = nullptr;
        delete m_trayColors;
        m_trayColors = nullptr;
        m_shownInk.reset();
        return;
    }
    m_item = new QSystemTrayIcon(this);
    m_item->setToolTip(QStringLiteral("Pondry"));
    m_item->setContextMenu(m_menu);
    if (!overBus()) {
        m_trayColors = new XEmbedTrayColors(this);
        connect(m_trayColors, &XEmbedTrayColors::changed, this, &StatusItemController::updateIcon);
    }
    updateIcon();
    // A left click opens the same menu, as a right click does.
    connect(m_item, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && !m_menu->isVisible())
            m_menu->popup(QCursor::pos());
    });
    m_item->show();
}

bool StatusItemController::overBus() const
{
    // Qt gives the menu a platform menu only to export it for a StatusNotifierItem host.
    return m_menu->platformMenu() != nullptr;
}

QString StatusItemController::shown(const QString &name) const
{
    // Shelf names and upload titles come from files and the user: their "&" and "_" are text.
    return m_builtOverBus ? MenuText::literalOverBus(name) : MenuText::literal(name);
}

void StatusItemController::rebuildSoon()
{
    // Deferred: the change may come from one of the menu's own items, which must outlive its
    // handler.
    m_stale = true;
    if (m_rebuildPending || !m_menu->isVisible())
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildPending = false;
        if (m_menu->isVisible())
            rebuild(m_altHeld);
    });
}

void StatusItemController::clearMenu()
{
    // Items may be in the middle of running their handler: let them go once it returns. They go
    // together under one object: a deferred deletion each would make every one of hundreds of
    // items search the queue of posted events as it is destroyed.
    auto *old = new QObject;
    const QList<QAction *> items = m_menu->actions();
    for (QAction *item : items) {
        m_menu->removeAction(item);
        if (item->parent() == m_menu)
            item->setParent(old);
    }
    old->deleteLater();
    for (QMenu *submenu : m_menu->findChildren<QMenu *>(Qt::FindDirectChildrenOnly))
        submenu->deleteLater();
}

void StatusItemController::rebuild(bool altHeld)
{
    m_altHeld = altHeld;
    m_stale = false;
    m_builtOverBus = overBus();
    clearMenu();
    QMenu *menu = m_menu;
    AppModel &model = m_model;
    ShellServices &services = m_services;

    // The menu shows no keys: a tray host draws it and takes the keys while it is open, and
    // outside it only a focused window of the program has keys of its own.
    addCommand(menu, tr("New Shelf"), QStringLiteral("plus.square"), [&services] {
        if (auto *shelves = services.coordinator)
            shelves->newShelf({});
    });
    // Imported off the GUI thread, so a large image does not freeze the program.
    addCommand(menu, tr("Paste into New Shelf"), QStringLiteral("doc.on.clipboard"), [&model, &services] {
        ShortcutsActions::pasteIntoNewShelfLater(services, model);
    });
    menu->addSeparator();

    addShelfItems();
    // Names of shelves that are gone hold their items: let both go.
    QSet<QUuid> kept;
    for (const QList<Shelf> *shelves : {&model.library().open, &model.library().recent}) {
        for (const Shelf &shelf : *shelves)
            kept.insert(shelf.id);
    }
    m_names.retain(kept);

    menu->addSeparator();
    addRecentItems(addSubmenu(menu, tr("Recent Shelves")), altHeld);
    QAction *bringBack = addCommand(menu, tr("Bring Back Last Shelf"), QStringLiteral("arrow.uturn.backward"),
                                    [&services] {
        if (auto *shelves = services.coordinator)
            shelves->reopenLastClosed();
    });
    bringBack->setEnabled(!model.library().recent.isEmpty());
    addUploadItems(addSubmenu(menu, tr("Recent Uploads")));

    if (captureItemsHook)
        captureItemsHook(menu, model);
    menu->addSeparator();
    addCommand(menu, tr("Settings…"), QStringLiteral("gearshape"), [] { WindowPresenter::shared().presentSettings(); });
    if (extraItemsHook)
        extraItemsHook(menu, model);
    menu->addSeparator();
    addCommand(menu, tr("Quit Pondry"), QStringLiteral("power"), [] {
        // The quit path flushes the stores once the menu has closed.
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    });
}

void StatusItemController::addShelfList(QMenu *menu, const QList<Shelf> &shelves, bool intelligentNames,
                                        const QString &symbol, const QString &moreTitle)
{
    ShellServices &services = m_services;
    const auto add = [this, &services, intelligentNames, symbol](QMenu *to, const Shelf &shelf) {
        const QUuid id = shelf.id;
        addCommand(to, shown(m_names.name(shelf, intelligentNames)), symbol, [&services, id] {
            if (auto *shelves = services.coordinator)
                shelves->open(id);
        });
    };
    for (qsizetype i = 0; i < std::min(shelves.size(), shelvesListed); ++i)
        add(menu, shelves[i]);
    if (shelves.size() <= shelvesListed)
        return;
    // The rest only once that submenu opens: building hundreds of entries nobody looks at is
    // what would make the menu slow to open. A row until then keeps it a submenu for tray hosts
    // that read the menu's layout over D-Bus.
    QMenu *more = addSubmenu(menu, moreTitle);
    addDisabled(more, tr("%1 more").arg(shelves.size() - shelvesListed));
    connect(more, &QMenu::aboutToShow, more, [more, add, rest = shelves.mid(shelvesListed), filled = false]() mutable {
        if (std::exchange(filled, true))
            return;
        for (QAction *row : more->actions()) {
            more->removeAction(row);
            row->deleteLater();
        }
        for (const Shelf &shelf : rest)
            add(more, shelf);
    });
}

void StatusItemController::addShelfItems()
{
    QMenu *menu = m_menu;
    ShellServices &services = m_services;
    const ShelfLibrary &library = m_model.library();

    QMenu *all = addSubmenu(menu, tr("All Shelves"));
    addShelfList(all, library.open, m_model.settings().intelligentNames, QStringLiteral("square.stack"),
                 tr("More Shelves"));
    if (library.open.isEmpty())
        addDisabled(all, tr("No Open Shelves"));

    if (!library.open.isEmpty()) {
        addCommand(menu, tr("Close Every Shelf"), QStringLiteral("xmark.square"), [&services] {
            if (auto *shelves = services.coordinator)
                shelves->closeAll();
        });
    }

    const QList<Shelf> pinned = library.pinnedShelves();
    if (!pinned.isEmpty()) {
        menu->addSeparator();
        QAction *header = addDisabled(menu, tr("Saved Shelves"));
        header->setProperty("sectionHeader", true);
        QFont bold = header->font();
        bold.setBold(true);
        header->setFont(bold);
        addShelfList(menu, pinned, true, QStringLiteral("pin.fill"), tr("More Saved Shelves"));
    }
}

void StatusItemController::addRecentItems(QMenu *submenu, bool altHeld)
{
    AppModel &model = m_model;
    ShellServices &services = m_services;
    const auto addForget = [&model](QMenu *to, const QString &title, const QUuid &id) {
        addCommand(to, title, QStringLiteral("minus.circle"), [&model, id] {
            ShelfLibrary library = model.library();
            library.removeRecent(id);
            model.setLibrary(library);
        });
    };
    // Forgetting one shelf is also a submenu away: a window manager may take Alt with a click,
    // and a tray host may draw the menu without asking which keys are held.
    QMenu *forget = nullptr;
    for (const Shelf &shelf : model.library().recent) {
        // Pinned shelves are listed under "Saved Shelves".
        if (shelf.isPinned)
            continue;
        const QUuid id = shelf.id;
        const QString name = shown(m_names.name(shelf, true));
        if (altHeld) {
            addForget(submenu, tr("Forget “%1”").arg(name), id);
            forget = submenu;
            continue;
        }
        addCommand(submenu, name + QStringLiteral(" — ") + itemCount(shelf.items.size()), QStringLiteral("clock"),
                   [&services, id] {
                       if (auto *shelves = services.coordinator)
                           shelves->open(id);
                   });
        if (!forget)
            forget = new QMenu(submenu);
        addForget(forget, name, id);
    }
    if (!forget) {
        addDisabled(submenu, tr("No closed shelves yet"));
        return;
    }
    submenu->addSeparator();
    if (forget != submenu) {
        QAction *parent = submenu->addMenu(forget);
        parent->setText(tr("Forget One"));
    }
    addCommand(submenu, tr("Forget These Shelves"), QStringLiteral("trash"), [&model] {
        ShelfLibrary library = model.library();
        library.clearRecent();
        model.setLibrary(library);
    });
}

void StatusItemController::addUploadItems(QMenu *submenu)
{
    AppModel &model = m_model;
    const QList<ShareRecord> newest = model.history().recent(8);
    const QDateTime at = now();
    m_nextExpiry.reset();
    for (const ShareRecord &record : newest) {
        QString title = shown(record.title);
        if (record.isExpired(at))
            title += tr(" (Expired)");
        else if (record.expiresAt && (!m_nextExpiry || *record.expiresAt < *m_nextExpiry))
            m_nextExpiry = record.expiresAt; // the menu is built again once this one has expired
        QMenu *actions = addSubmenu(submenu, title);
        addCommand(actions, tr("Copy Link"), QStringLiteral("link"), [url = record.url] {
            QClipboard *clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(url.toString(QUrl::FullyEncoded));
        });
        // Only web links reach the browser: history comes from files and servers we do not
        // control, and anything else could start another program.
        QAction *open = addCommand(actions, tr("Open in Browser"), QStringLiteral("safari"), [url = record.url] {
            if (!isWebLink(url))
                return;
            // The menu is gone by then: a failure gets an alert of its own.
            Desktop::shared().open({url}, AlertPresenter::warnOnFailure(tr("The link couldn't be opened")));
        });
        open->setEnabled(isWebLink(record.url));
        actions->addSeparator();
        QAction *remove = addCommand(actions, tr("Delete Upload…"), QStringLiteral("trash"), [record, &model] {
            if (confirmDeleteHook)
                confirmDeleteHook(record, model);
        });
        remove->setEnabled(bool(confirmDeleteHook));
        addCommand(actions, tr("Remove from History"), QStringLiteral("minus.circle"),
                   [&model, id = record.id] { model.removeShare(id); });
    }
    if (newest.isEmpty())
        addDisabled(submenu, tr("No Uploads"));
    submenu->addSeparator();
    addCommand(submenu, tr("Show All Uploads…"), QStringLiteral("list.bullet.rectangle"),
               [] { WindowPresenter::shared().presentHistory(); });
}

} // namespace pondry
