#include "Shell/TrayHostWatch.h"
#include "platform/SelectionOwnerWatch.h"

#include "Common/AlertPresenter.h"
#include "Common/DiagnosticLog.h"
#include "Shell/TaskbarPresence.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPointer>

#include <utility>

namespace pondry {

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QByteArray traySelectionPrefix = "_NET_SYSTEM_TRAY_S";

} // namespace

Alert TrayHostWatch::noTrayNotice()
{
    return Alert{
        QStringLiteral("Pondry can’t show its icon: this desktop has no system tray."),
        QStringLiteral("Pondry keeps running, and its windows now show in the taskbar. To reach it, start Pondry "
                       "again from your applications or run “pondry”. On GNOME, tray icons show once the "
                       "“AppIndicator and KStatusNotifierItem Support” extension is on."),
        {QStringLiteral("OK")},
        Alert::Style::informational};
}

// Without a tray nothing of Pondry would be visible once its first windows close: its windows go
// into the taskbar at once, and the user hears why, once a run.
void TrayHostWatch::showInTaskbarInstead()
{
    m_taskbarBefore = TaskbarPresence::shared().isShown();
    TaskbarPresence::shared().setShown(true);
    if (m_toldNoTray)
        return;
    m_toldNoTray = true;
    if (tell) {
        QPointer<TrayHostWatch> self(this);
        tell(noTrayNotice(), [self] { return self && !self->m_ready; });
    } else {
        AlertPresenter::shared().show(noTrayNotice(), {});
    }
}

void TrayHostWatch::leaveTaskbarAgain()
{
    TaskbarPresence::shared().setShown(m_taskbarBefore);
    // A notice still on screen says what is no longer so.
    AlertPresenter::shared().withdraw(noTrayNotice());
}

TrayHostWatch::TrayHostWatch(QDBusConnection bus, int graceMs, QObject *parent)
    : QObject(parent)
    , xembedTray([] { return SelectionOwnerWatch::isOwned(traySelectionPrefix); })
    , noTray([this] { showInTaskbarInstead(); })
    , trayCame([this] { leaveTaskbarAgain(); })
    , m_bus(std::move(bus))
{
    m_grace.setSingleShot(true);
    m_grace.setInterval(graceMs);
    connect(&m_grace, &QTimer::timeout, this, &TrayHostWatch::graceOver);
}

TrayHostWatch::~TrayHostWatch() = default;

void TrayHostWatch::start()
{
    if (m_started)
        return;
    m_started = true;
    if (m_bus.isConnected()) {
        m_watcher = new QDBusServiceWatcher(watcherService, m_bus,
                                            QDBusServiceWatcher::WatchForRegistration
                                                | QDBusServiceWatcher::WatchForUnregistration,
                                            this);
        connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &TrayHostWatch::askHost);
        connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
            if (m_ready && m_kind == Kind::statusNotifier)
                trayWent(QStringLiteral("the StatusNotifier watcher went away"));
        });
        // A watcher that is up before its host says so when the host registers, and when it goes.
        m_bus.connect(watcherService, watcherPath, watcherService, QStringLiteral("StatusNotifierHostRegistered"), this,
                      SLOT(askHost()));
        m_bus.connect(watcherService, watcherPath, watcherService, QStringLiteral("StatusNotifierHostUnregistered"),
                      this, SLOT(askHost()));
        askHost();
    }
    watchXEmbedSelection();
    m_grace.start();
}

// An XEmbed tray that starts late announces itself only once, as it takes the selection; the
// X server tells of that through XFixes, so nothing needs to look again and again. It tells too
// when the tray's owner goes.
void TrayHostWatch::watchXEmbedSelection()
{
    m_trayOwner = new SelectionOwnerWatch(traySelectionPrefix, this);
    connect(m_trayOwner, &SelectionOwnerWatch::ownerChanged, this, [this](bool owned) {
        if (owned)
            xembedTrayAppeared();
        else if (m_ready && m_kind == Kind::xembed)
            trayWent(QStringLiteral("the XEmbed tray went away"));
    });
}

void TrayHostWatch::xembedTrayAppeared()
{
    // Within the grace period a StatusNotifierItem host may still come, and is preferred: the
    // period's end finds this tray then. An item made for a StatusNotifierItem host stays one.
    if (m_ready || !m_graceOver || m_kind == Kind::statusNotifier)
        return;
    DiagnosticLog::log(QStringLiteral("an XEmbed tray came"), QStringLiteral("tray"));
    becomeReady(Kind::xembed);
}

void TrayHostWatch::askHost()
{
    // An item made for an XEmbed tray never moves to a host.
    if (m_kind == Kind::xembed)
        return;
    QDBusMessage get = QDBusMessage::createMethodCall(watcherService, watcherPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    // Nothing is started for this question: no watcher simply means no host.
    get.setAutoStartService(false);
    auto *call = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (!reply.isError() && reply.value().variant().toBool())
            becomeReady(Kind::statusNotifier);
        else if (m_ready && m_kind == Kind::statusNotifier)
            trayWent(QStringLiteral("the StatusNotifier host went away"));
    });
}

void TrayHostWatch::becomeReady(Kind kind)
{
    if (m_ready)
        return;
    m_ready = true;
    if (m_kind == Kind::none)
        m_kind = kind;
    m_grace.stop();
    if (m_withoutTray) {
        m_withoutTray = false;
        if (trayCame)
            trayCame();
    }
    Q_EMIT ready();
}

// A tray that goes may be a panel restarting: it gets the grace period a tray gets at the start
// before the windows go into the taskbar.
void TrayHostWatch::trayWent(const QString &what)
{
    m_ready = false;
    DiagnosticLog::log(what, QStringLiteral("tray"));
    m_grace.start();
}

void TrayHostWatch::graceOver()
{
    m_graceOver = true;
    if (m_ready)
        return;
    if (m_kind != Kind::statusNotifier && xembedTray && xembedTray()) {
        becomeReady(Kind::xembed);
        return;
    }
    // A tray of either kind may still come; the watch goes on and the item follows it.
    if (!m_withoutTray && noTray) {
        m_withoutTray = true;
        DiagnosticLog::log(QStringLiteral("no system tray after %1 ms; Pondry's windows show in the taskbar")
                               .arg(m_grace.interval()),
                           QStringLiteral("tray"));
        noTray();
    }
}

} // namespace pondry
