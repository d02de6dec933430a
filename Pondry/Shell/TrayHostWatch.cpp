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

// Without a tray nothing of Pondry would be visible once its first windows close: its windows go
// into the taskbar at once, and the user hears why, once.
void TrayHostWatch::showInTaskbarInstead()
{
    m_taskbarBefore = TaskbarPresence::shared().isShown();
    TaskbarPresence::shared().setShown(true);
    const Alert notice{
        QStringLiteral("Pondry can’t show its icon: this desktop has no system tray."),
        QStringLiteral("Pondry keeps running, and its windows now show in the taskbar. To reach it, start Pondry "
                       "again from your applications or run “pondry”. On GNOME, tray icons show once the "
                       "“AppIndicator and KStatusNotifierItem Support” extension is on."),
        {QStringLiteral("OK")},
        Alert::Style::informational};
    if (tell) {
        QPointer<TrayHostWatch> self(this);
        tell(notice, [self] { return self && !self->m_ready; });
    } else {
        AlertPresenter::shared().show(notice, {});
    }
}

void TrayHostWatch::leaveTaskbarAgain()
{
    TaskbarPresence::shared().setShown(m_taskbarBefore);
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
        m_watcher = new QDBusServiceWatcher(watcherService, m_bus, QDBusServiceWatcher::WatchForRegistration, this);
        connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &TrayHostWatch::askHost);
        // A watcher that is up before its host says so when the host registers.
        m_bus.connect(watcherService, watcherPath, watcherService, QStringLiteral("StatusNotifierHostRegistered"), this,
                      SLOT(askHost()));
        askHost();
    }
    watchXEmbedSelection();
    m_grace.start();
}

// An XEmbed tray that starts late announces itself only once, as it takes the selection; the
// X server tells of that through XFixes, so nothing needs to look again and again.
void TrayHostWatch::watchXEmbedSelection()
{
    m_trayOwner = new SelectionOwnerWatch(traySelectionPrefix, this);
    connect(m_trayOwner, &SelectionOwnerWatch::ownerChanged, this, [this](bool owned) {
        if (owned)
            xembedTrayAppeared();
    });
}

void TrayHostWatch::xembedTrayAppeared()
{
    // Within the grace period a StatusNotifierItem host may still come, and is preferred: the
    // period's end finds this tray then.
    if (m_ready || !m_graceOver)
        return;
    DiagnosticLog::log(QStringLiteral("an XEmbed tray came"), QStringLiteral("tray"));
    becomeReady();
}

void TrayHostWatch::askHost()
{
    if (m_ready)
        return;
    QDBusMessage get = QDBusMessage::createMethodCall(watcherService, watcherPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    // Nothing is started for this question: no watcher simply means no host yet.
    get.setAutoStartService(false);
    auto *call = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (!reply.isError() && reply.value().variant().toBool())
            becomeReady();
    });
}

void TrayHostWatch::becomeReady()
{
    if (m_ready)
        return;
    m_ready = true;
    m_grace.stop();
    // Qt's own XEmbed icon follows a tray that goes and comes back. Let go of later: this may
    // run within the watch's own notice.
    if (m_trayOwner)
        std::exchange(m_trayOwner, nullptr)->deleteLater();
    if (m_saidNoTray && trayCame)
        trayCame();
    Q_EMIT ready();
}

void TrayHostWatch::graceOver()
{
    m_graceOver = true;
    if (m_ready)
        return;
    if (xembedTray && xembedTray()) {
        becomeReady();
        return;
    }
    // A tray of either kind may still come; the watch goes on and the item follows it.
    if (!m_saidNoTray && noTray) {
        m_saidNoTray = true;
        DiagnosticLog::log(QStringLiteral("no system tray after %1 ms; Pondry's windows show in the taskbar")
                               .arg(m_grace.interval()),
                           QStringLiteral("tray"));
        noTray();
    }
}

} // namespace pondry
