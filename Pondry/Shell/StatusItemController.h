#pragma once

#include "Common/ShelfNameCache.h"

#include <QColor>
#include <QDateTime>
#include <QObject>

#include <functional>
#include <optional>

class QMenu;
class QSystemTrayIcon;

namespace pondry {

class AppModel;
class TrayHostWatch;
class XEmbedTrayColors;
struct ShareRecord;
struct ShellServices;

// Pondry's tray item and its menu: new shelves, the open, saved and recently closed shelves,
// the latest uploads and the settings. The menu is rebuilt from the model each time it opens
// and whenever the model changes, so it always shows the current library and history.
class StatusItemController : public QObject
{
    Q_OBJECT

public:
    using MenuHook = std::function<void(QMenu *menu, AppModel &model)>;
    using DeleteUploadHook = std::function<void(const ShareRecord &record, AppModel &model)>;

    // Extra items, each run once per menu build: captures right after "Recent Uploads",
    // extras right after "Settings…". They add nothing until the launch installers set them.
    static MenuHook captureItemsHook;
    static MenuHook extraItemsHook;
    // Asks for confirmation and deletes an upload from its service; set by the sharing
    // subsystem. "Delete Upload…" stays disabled while it is unset.
    static DeleteUploadHook confirmDeleteHook;

    // Hands its commands to the program's subsystems (ShellServices::shared()).
    explicit StatusItemController(AppModel &model, QObject *parent = nullptr);
    StatusItemController(AppModel &model, ShellServices &services, QObject *parent = nullptr);
    ~StatusItemController() override;

    // Shows or hides the tray item; showing makes a new one, once `hosts` (when given) says a
    // tray can show it.
    void setVisible(bool visible);
    void waitForHost(TrayHostWatch *hosts);
    bool isVisible() const { return m_item != nullptr; }
    QSystemTrayIcon *item() const { return m_item; }

    // The one menu, kept for the controller's life; its items are replaced on each build.
    QMenu *menu() const { return m_menu; }

    // Builds the menu from the model now. With Alt held the recent shelves turn into
    // "Forget" entries.
    void rebuild(bool altHeld);

    // The clock that decides whether an upload has expired; tests fix it.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildSoon();
    void clearMenu();
    void addShelfItems();
    // The first shelves as entries of `menu`, the rest in a submenu `moreTitle` filled as it opens.
    void addShelfList(QMenu *menu, const QList<Shelf> &shelves, bool intelligentNames, const QString &symbol,
                      const QString &moreTitle);
    void addRecentItems(QMenu *submenu, bool altHeld);
    void addUploadItems(QMenu *submenu);
    // Whether the menu goes to a tray host over DBusMenu rather than showing as our own popup.
    bool overBus() const;
    // Gives the item the icon for the tray it is in now.
    void updateIcon();
    // A name as an entry's title, for the way the menu is shown now.
    QString shown(const QString &name) const;

    AppModel &m_model;
    ShellServices &m_services;
    QMenu *m_menu = nullptr; // owned; a widget cannot be this object's child
    QSystemTrayIcon *m_item = nullptr;
    TrayHostWatch *m_hosts = nullptr;
    // The colours of the XEmbed tray the item went to; none for a StatusNotifier host.
    XEmbedTrayColors *m_trayColors = nullptr;
    // The ink of the icon the item shows.
    std::optional<QRgb> m_shownInk;
    // Shown as soon as a tray can show it.
    bool m_wanted = false;
    bool m_altHeld = false;
    bool m_rebuildPending = false;
    // The model changed since the menu was built.
    bool m_stale = false;
    // The titles were made for a menu shown over DBusMenu.
    bool m_builtOverBus = false;
    // When the soonest of the listed uploads expires, which the menu then says.
    std::optional<QDateTime> m_nextExpiry;
    ShelfNameCache m_names;
};

} // namespace pondry
