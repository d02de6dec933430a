#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace pondry::test {

// The pieces of a desktop session a test starts for itself: its own X server, a session bus and
// an unlocked keyring on that bus. Each is a process the caller owns and stops with stopProcess().

// Terminated, then killed when it does not go.
void stopProcess(QProcess &process);

// An Xvfb (1920×1080, GLX and RANDR, no TCP) on a display it picks itself: ":N", or empty with the
// reason in `failure`.
QString startPrivateXServer(QProcess &server, QString &failure);

// A session bus started in `environment` (the services it starts inherit it): its address, or
// empty with the reason in `failure`.
QString startSessionBus(QProcess &bus, const QProcessEnvironment &environment, QString &failure);

// A keyring as a login unlocks it, on the session bus `environment` names, kept in its
// XDG_DATA_HOME: true once it serves secrets on the bus. Without one, the first program to keep a
// secret has the bus start a keyring that prompts for a password over the windows under test.
bool startUnlockedKeyring(QProcess &keyring, const QProcessEnvironment &environment, QString &failure);

} // namespace pondry::test
