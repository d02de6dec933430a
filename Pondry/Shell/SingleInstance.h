#pragma once

#include <QDBusConnection>
#include <QString>

#include <optional>

namespace pondry::SingleInstance {

// One Pondry per session: whoever owns this name on the session bus is the running instance.
inline const QString serviceName = QStringLiteral("org.pondry.Pondry");
inline const QString objectPath = QStringLiteral("/org/pondry/Pondry");
inline const QString interfaceName = QStringLiteral("org.pondry.Pondry");

struct Owner
{
    uint pid = 0;
    QString executable; // empty when the system does not tell
};

// The process that owns the name now, if any.
std::optional<Owner> currentOwner(const QDBusConnection &bus);

// The canonical path of the program a process runs, or empty.
QString executableOf(uint pid);

// The canonical path of this program.
QString ownExecutable();

// Asks for the name without queueing and without letting anyone take it over. True when this
// process owns it afterwards.
bool claim(const QDBusConnection &bus);

// Starts `executable` as a process of its own (its own session, no terminal, standard streams
// on /dev/null, so a caller reading this program's output is not held by it) and waits until
// someone owns the name. Empty on success, otherwise why not.
QString startDetached(const QDBusConnection &bus, const QString &executable, int timeoutMs = 60'000);

} // namespace pondry::SingleInstance
