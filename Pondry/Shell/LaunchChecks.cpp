/*
 * Warns at launch about a second running copy and about a nearly full disk, and lets the user act
 * on it from the alert. Each check asks the system through a replaceable function, returns
 * silently when there is nothing to report, and otherwise shows an alert whose answer arrives in a
 * callback as the index of the chosen button. The callbacks hold a weak reference to m_alive and
 * do nothing once these checks are gone.
 */
#include "Shell/LaunchChecks.h"

#include "Common/AlertPresenter.h"
#include "Common/AppModel.h"
#include "Common/SettingsState.h"
#include "Common/ShellServices.h"
#include "platform/Desktop.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QStorageInfo>
#include <QTimer>
#include <QUrl>

namespace pondry {

namespace {

std::optional<SingleInstance::Owner> otherOwnerOnSessionBus()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    const auto owner = SingleInstance::currentOwner(bus);
    // The name may well belong to this very process, which is not another copy, so its own pid
    // counts as no owner.
    if (!owner || owner->pid == uint(QCoreApplication::applicationPid()))
        return std::nullopt;
    return owner;
}

std::optional<qint64> storageAvailable(const QString &folder)
{
    const QStorageInfo info(folder);
    if (!info.isValid() || !info.isReady())
        return std::nullopt;
    return info.bytesAvailable();
}

void showInFileManager(const QString &path)
{
    Desktop::shared().reveal({path});
}

} // namespace

LaunchChecks::LaunchChecks(AppModel &model, ShellServices &services, AlertPresenter &alerts)
    : otherCopy(otherOwnerOnSessionBus)
    , availableBytes(storageAvailable)
    , reveal(showInFileManager)
    , quit([] { QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit); })
    , m_model(model)
    , m_services(services)
    , m_alerts(alerts)
{
}

void LaunchChecks::checkForOtherCopy()
{
    const auto other = otherCopy();
    if (!other)
        return;
    const QString path = other->executable.isEmpty() ? QStringLiteral("unknown") : other->executable;
    const std::weak_ptr<bool> alive = m_alive;
    m_alerts.show(
        {QStringLiteral("Another copy of Pondry is running"),
         QStringLiteral("With two copies open, every shelf shows up twice. The other one is at %1. Quit one of them.")
             .arg(path),
         {QStringLiteral("Quit This Copy"), QStringLiteral("Find the Other Copy"), QStringLiteral("Continue")},
         Alert::Style::warning},
        [this, alive, executable = other->executable](int answer) {
            if (alive.expired())
                return;
            // Answers follow the button order: 0 quits, 1 shows the other copy, and 2, Continue,
            // needs no action.
            if (answer == 0) {
                quit();
            } else if (answer == 1) {
                if (!executable.isEmpty() && executable != SingleInstance::ownExecutable())
                    reveal(executable);
            }
        });
}

void LaunchChecks::checkFreeSpace()
{
    if (m_lowSpaceAlertShowing)
        return;
    const auto available = availableBytes(m_model.folders().root());
    // An unknown amount is no reason to warn. The limit itself still warns: 999,999,999 bytes show
    // the alert, 1,000,000,000 do not.
    if (!available || *available > lowSpaceThreshold)
        return;
    // Set before the alert is shown and cleared by any answer, so a later check can warn again if
    // space is still short.
    m_lowSpaceAlertShowing = true;
    const std::weak_ptr<bool> alive = m_alive;
    m_alerts.show(
        {QStringLiteral("Your computer is almost out of space"),
         QStringLiteral("With this little room left, Pondry could stop working. Delete some files, or empty "
                        "Pondry's folders in Settings › Advanced."),
         {QStringLiteral("Open Advanced Settings"), QStringLiteral("Dismiss")},
         Alert::Style::warning},
        [this, alive](int answer) {
            if (alive.expired())
                return;
            m_lowSpaceAlertShowing = false;
            if (answer == 0) {
                SettingsState::shared().setSection(SettingsSection::advanced);
                if (m_services.presentWindow)
                    m_services.presentWindow(QStringLiteral("settings"));
            }
        });
}

} // namespace pondry
