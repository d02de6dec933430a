/*
 * Plays the tray's watcher on D-Bus: it exports itself, claims the well-known name, and keeps a
 * list of the items that register, announcing each by signal. The destructor withdraws both object
 * and name if the bus is connected.
 */
#include "support/StatusNotifierWatcher.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace pondry::test {

namespace {
const QString watcherName = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
} // namespace

StatusNotifierWatcher::StatusNotifierWatcher(QObject *parent)
    : QObject(parent)
{
}

StatusNotifierWatcher::~StatusNotifierWatcher()
{
    if (m_bus.isConnected()) {
        m_bus.unregisterObject(watcherPath);
        m_bus.unregisterService(watcherName);
    }
}

bool StatusNotifierWatcher::start(QDBusConnection bus)
{
    m_bus = bus;
    // The object is exported before the name is claimed, so whoever sees the name appear finds the
    // object there.
    if (!m_bus.registerObject(watcherPath, this,
                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                                  | QDBusConnection::ExportAllProperties))
        return false;
    return m_bus.registerService(watcherName);
}

void StatusNotifierWatcher::RegisterStatusNotifierItem(const QString &service)
{
    // Items register by bus name or, like Qt's, by object path on the caller's connection.
    QString item = service;
    // A path alone does not say whose it is, so the caller's unique name goes in front: ":1.7" and
    // "/StatusNotifierItem" become ":1.7/StatusNotifierItem".
    if (service.startsWith(QLatin1Char('/')) && calledFromDBus())
        item = message().service() + service;
    // An item that registers twice is listed once, but the signal is sent both times.
    if (!m_items.contains(item))
        m_items.append(item);
    Q_EMIT StatusNotifierItemRegistered(item);
}

void StatusNotifierWatcher::RegisterStatusNotifierHost(const QString &)
{
    Q_EMIT StatusNotifierHostRegistered();
}

} // namespace pondry::test
