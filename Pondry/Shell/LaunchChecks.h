#pragma once

#include "Shell/SingleInstance.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace pondry {

class AlertPresenter;
class AppModel;
struct ShellServices;

// The checks at launch: another copy of Pondry (a different program owning the session's
// Pondry name on the bus) and a nearly full disk under the data folder, which is also checked
// every hour.
class LaunchChecks
{
public:
    // Below this many available bytes (999,999,999 and less) the user is warned.
    static constexpr qint64 lowSpaceThreshold = 999'999'999;

    LaunchChecks(AppModel &model, ShellServices &services, AlertPresenter &alerts);

    void checkForOtherCopy();
    void checkFreeSpace();

    // What the checks ask the system; replaceable for tests.
    // The other process that owns the Pondry name, if any.
    std::function<std::optional<SingleInstance::Owner>()> otherCopy;
    // Bytes available to the user on the volume of the folder, when known.
    std::function<std::optional<qint64>(const QString &folder)> availableBytes;
    // Shows the program in the file manager.
    std::function<void(const QString &path)> reveal;
    std::function<void()> quit;

private:
    AppModel &m_model;
    ShellServices &m_services;
    AlertPresenter &m_alerts;
    // The hourly check must not stack a second alert on one the user has not answered yet.
    bool m_lowSpaceAlertShowing = false;
    // Alerts are answered later: their answers reach these checks only while they exist.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace pondry
