#include "Shell/TrayHostWatch.h"
#include "platform/X11Connection.h"

#include "Common/AlertPresenter.h"
#include "Common/DiagnosticLog.h"
#include "Shell/TaskbarPresence.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPointer>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>

namespace pondry {

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");

// The XEmbed tray's selection for the screen of DISPLAY ("_NET_SYSTEM_TRAY_S1" on ":0.1").
xcb_atom_t traySelection(xcb_connection_t *connection)
{
    const int screen = qEnvironmentVariable("DISPLAY").section(QLatin1Char(':'), -1).section(QLatin1Char('.'), 1, 1).toInt();
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen);
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t selection = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atom);
    return selection;
}

bool displayHasXEmbedTray()
{
    xcb_connection_t *connection = X11::connection();
    if (!connection)
        return false;
    const xcb_atom_t selection = traySelection(connection);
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
    , xembedTray(&displayHasXEmbedTray)
    , noTray([this] { showInTaskbarInstead(); })
    , trayCame([this] { leaveTaskbarAgain(); })
    , m_bus(std::move(bus))
{
    m_grace.setSingleShot(true);
    m_grace.setInterval(graceMs);
    connect(&m_grace, &QTimer::timeout, this, &TrayHostWatch::graceOver);
}

TrayHostWatch::~TrayHostWatch()
{
    if (m_xfixesEvent >= 0 && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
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
    watchXEmbedSelection();
    m_grace.start();
}

// An XEmbed tray that starts late announces itself only once, as it takes the selection; the
// X server tells of that through XFixes, so nothing needs to look again and again.
void TrayHostWatch::watchXEmbedSelection()
{
    xcb_connection_t *connection = X11::connection();
    if (!connection)
        return;
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present)
        return;
    m_traySelection = traySelection(connection);
    if (m_traySelection == XCB_ATOM_NONE)
        return;
    std::free(xcb_xfixes_query_version_reply(
        connection, xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION), nullptr));
    m_xfixesEvent = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_xfixes_select_selection_input(connection, root, m_traySelection,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
    xcb_flush(connection);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

bool TrayHostWatch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (m_xfixesEvent < 0 || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != m_xfixesEvent)
        return false;
    const auto *notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event);
    if (notify->selection == m_traySelection && notify->owner != XCB_WINDOW_NONE)
        xembedTrayAppeared();
    return false;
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
    if (m_xfixesEvent >= 0) {
        // Qt's own XEmbed icon follows a tray that goes and comes back.
        QCoreApplication::instance()->removeNativeEventFilter(this);
        m_xfixesEvent = -1;
    }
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
