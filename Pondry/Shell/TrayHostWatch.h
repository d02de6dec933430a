#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QTimer>

#include <functional>

class QDBusServiceWatcher;

namespace pondry {

struct Alert;
class SelectionOwnerWatch;

// Says when a tray can show Pondry's item. Qt chooses between a StatusNotifierItem and an XEmbed
// icon once per process, when the first tray icon is made, and keeps that choice: an icon made
// before the desktop's tray host has registered (the usual race at login) stays on XEmbed and is
// never seen. So the item is made only once a host is registered with the watcher
// (org.kde.StatusNotifierWatcher), whenever that happens; after a grace period without one, an
// XEmbed tray is used when the display has one, and otherwise `noTray` runs. Either kind of tray
// that comes later still gets the item: the watcher through the bus, an XEmbed tray through the
// X server's notice that its selection has a new owner. The watch goes on once a tray is there:
// when the kind of tray the item went to goes away (a panel stopped), `noTray` runs again after
// the same grace period, and `trayCame` when it is back.
class TrayHostWatch : public QObject
{
    Q_OBJECT

public:
    static constexpr int defaultGraceMs = 5000;

    explicit TrayHostWatch(QDBusConnection bus = QDBusConnection::sessionBus(), int graceMs = defaultGraceMs,
                           QObject *parent = nullptr);
    ~TrayHostWatch() override;

    // A host is registered, or the grace period found an XEmbed tray: an item made now shows.
    bool isReady() const { return m_ready; }
    // Starts the grace period (once); `ready` is emitted when a tray can show the item.
    void start();

    // Whether the display has an XEmbed tray (_NET_SYSTEM_TRAY_S<screen> has an owner).
    std::function<bool()> xembedTray;
    // Runs when a grace period ends with no tray: at the start, or after the tray went away.
    std::function<void()> noTray;
    // Runs when a tray comes after `noTray` ran.
    std::function<void()> trayCame;
    // Shows the notice that says there is no tray; by default straight through the shared
    // presenter, in the program after the launch's other questions. `stillTrue` says whether
    // the notice still holds when its turn comes: a tray may have come meanwhile.
    std::function<void(const Alert &, std::function<bool()> stillTrue)> tell;

    // An XEmbed tray took the display's tray selection (the X server's notice, or a test's).
    void xembedTrayAppeared();

Q_SIGNALS:
    void ready();

private Q_SLOTS:
    void askHost();

private:
    // The kind of tray Qt made the item for; it keeps it for the life of the process.
    enum class Kind { none, statusNotifier, xembed };

    void becomeReady(Kind kind);
    void trayWent(const QString &what);
    void graceOver();
    void showInTaskbarInstead();
    void leaveTaskbarAgain();
    void watchXEmbedSelection();
    static Alert noTrayNotice();

    QDBusConnection m_bus;
    QDBusServiceWatcher *m_watcher = nullptr;
    QTimer m_grace;
    bool m_started = false;
    bool m_ready = false;
    Kind m_kind = Kind::none;
    // `noTray` ran and no tray came since.
    bool m_withoutTray = false;
    // The notice was given: once per run.
    bool m_toldNoTray = false;
    bool m_graceOver = false;
    // Whether the windows showed in the taskbar before the lack of a tray put them there.
    bool m_taskbarBefore = false;
    // Follows the XEmbed tray's selection.
    SelectionOwnerWatch *m_trayOwner = nullptr;
};

} // namespace pondry
