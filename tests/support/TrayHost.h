#pragma once

#include "support/StatusNotifierWatcher.h"

#include <QDBusConnection>
#include <QStringList>
#include <QThread>

namespace pondry::test {

// A tray host for the program to find: bare Xvfb has none. Its watcher answers from a thread and
// a bus connection of its own, because the program asks it synchronously while the test waits
// for the program.
class TrayHost
{
public:
    TrayHost();
    ~TrayHost();
    TrayHost(const TrayHost &) = delete;
    TrayHost &operator=(const TrayHost &) = delete;

    bool started() const { return m_started; }
    QStringList items() const;

private:
    QDBusConnection m_bus;
    StatusNotifierWatcher *m_watcher = new StatusNotifierWatcher;
    QThread m_thread;
    bool m_started = false;
};

} // namespace pondry::test
