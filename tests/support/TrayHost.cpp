/*
 * Keeps a watcher on a thread of its own and reaches it only through blocking calls into that
 * thread, so its list is never read while it changes.
 */
#include "support/TrayHost.h"

#include <QMetaObject>

namespace pondry::test {

TrayHost::TrayHost()
    : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("tray-host")))
{
    // Moved before the start, so that the lambda below, and later the D-Bus calls, run there.
    m_watcher->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(m_watcher, [this] { m_started = m_watcher->start(m_bus); }, Qt::BlockingQueuedConnection);
}

TrayHost::~TrayHost()
{
    // Exported objects go in the thread that exported them.
    QMetaObject::invokeMethod(m_watcher, [this] { delete m_watcher; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QStringList TrayHost::items() const
{
    QStringList out;
    QMetaObject::invokeMethod(m_watcher, [&] { out = m_watcher->registeredItems(); }, Qt::BlockingQueuedConnection);
    return out;
}

} // namespace pondry::test
