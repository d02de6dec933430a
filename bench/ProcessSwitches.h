// How often a running Pondry has been woken, read through its test-build hook.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>

#include <optional>

namespace pondry::bench {

// The program's context switches so far, all its threads counted, ended ones too; nothing
// without the hook (a build without the test hooks).
inline std::optional<qint64> processSwitches()
{
    const QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.pondry.Pondry"),
                                                             QStringLiteral("/org/pondry/Pondry/TestHooks"),
                                                             QStringLiteral("org.pondry.Pondry.TestHooks"),
                                                             QStringLiteral("ContextSwitches"));
    const QDBusReply<qlonglong> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (!reply.isValid() || reply.value() < 0)
        return std::nullopt;
    return reply.value();
}

} // namespace pondry::bench
