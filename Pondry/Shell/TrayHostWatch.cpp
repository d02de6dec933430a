#include "Shell/TrayHostWatch.h"
#include "platform/X11Connection.h"

#include "Common/AlertPresenter.h"
#include "Shell/TaskbarPresence.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>

namespace pondry {

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");

bool displayHasXEmbedTray()
{
    xcb_connection_t *connection = X11::connection();
    if (!connection)
        return false;
    const int screen = qEnvironmentVariable("DISPLAY").section(QLatin1Char('.'), 1, 1).toInt();
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen);
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return owned;
}

} // namespace

// Without a tray nothing of Pondry would be visible once its first windows close: its windows go
// into the taskbar at once, and the user hears why, once.
void TrayHostWatch::showInTaskbarInstead()
{
    TaskbarPresence::shared().setShown(true);
    const Alert notice{
        QStringLiteral("Pondry can’t show its icon: this desktop has no system tray."),
        QStringLiteral("Pondry keeps running, and its windows now show in the taskbar. To reach it, start Pondry "
                       "again from your applications or run “pondry”. On GNOME, tray icons show once the "
                       "“AppIndicator and KStatusNotifierItem Support” extension is on."),
        {QStringLiteral("OK")},
        Alert::Style::informational};
    if (tell)
        tell(notice);
    else
        AlertPresenter::shared().show(notice, {});
}


TrayHostWatch::TrayHostWatch(QDBusConnection bus, int graceMs, QObject *parent)
    : QObject(parent)
    , xembedTray(&displayHasXEmbedTray)
    , noTray([this] { showInTaskbarInstead(); })
    , m_bus(std::move(bus))
{
    m_grace.setSingleShot(true);
    m_grace.setInterval(graceMs);
    connect(&m_grace, &QTimer::timeout, this, &TrayHostWatch::graceOver);
}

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
    m_grace.start();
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
    Q_EMIT ready();
}

void TrayHostWatch::graceOver()
{
    if (m_ready)
        return;
    if (xembedTray && xembedTray()) {
        becomeReady();
        return;
    }
    // A host may still come; the watch goes on and the item follows it.
    if (!m_saidNoTray && noTray) {
        m_saidNoTray = true;
        noTray();
    }
}

} // namespace pondry
