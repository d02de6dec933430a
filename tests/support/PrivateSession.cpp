#include "support/PrivateSession.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace pondry::test {

namespace {

// The server picks a free display itself and names it on a pipe: tests that start their own
// servers side by side need no number of their own.
QString startServerOnce(QProcess &server, QString &failure)
{
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        failure = QStringLiteral("no pipe");
        return {};
    }
    const int writeEnd = pipeEnds[1];
    server.setChildProcessModifier([writeEnd] { ::fcntl(writeEnd, F_SETFD, 0); });
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral("Xvfb"), {"-displayfd", QString::number(writeEnd), "-screen", "0", "1920x1080x24",
                                          "+extension", "GLX", "+extension", "RANDR", "-nolisten", "tcp"});
    ::close(writeEnd);
    QByteArray number;
    const QDeadlineTimer deadline(20000);
    pollfd readable{pipeEnds[0], POLLIN, 0};
    while (!number.endsWith('\n') && !deadline.hasExpired()) {
        if (::poll(&readable, 1, int(std::min<qint64>(deadline.remainingTime(), 1000))) <= 0)
            continue;
        char c = 0;
        if (::read(pipeEnds[0], &c, 1) != 1)
            break;
        number.append(c);
    }
    ::close(pipeEnds[0]);
    if (!number.endsWith('\n')) {
        failure = QStringLiteral("Xvfb named no display");
        return {};
    }
    return QLatin1Char(':') + QString::fromLatin1(number.trimmed());
}

} // namespace

void stopProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

QString startPrivateXServer(QProcess &server, QString &failure)
{
    // Two servers started in the same moment can still both give up on the display number
    // they tried (one holds its lock, the other its socket): the one that named none tries again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString display = startServerOnce(server, failure);
        if (!display.isEmpty())
            return display;
        stopProcess(server);
    }
    return {};
}

QString startSessionBus(QProcess &bus, const QProcessEnvironment &environment, QString &failure)
{
    bus.setProcessEnvironment(environment);
    bus.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address"});
    if (!bus.waitForStarted() || !QTest::qWaitFor([&] { return bus.canReadLine(); }, 10000)) {
        failure = QStringLiteral("no session bus");
        return {};
    }
    return QString::fromUtf8(bus.readLine()).trimmed();
}

bool startUnlockedKeyring(QProcess &keyring, const QProcessEnvironment &environment, QString &failure)
{
    keyring.setProcessEnvironment(environment);
    keyring.setStandardOutputFile(QProcess::nullDevice());
    keyring.setStandardErrorFile(QProcess::nullDevice());
    keyring.start(QStringLiteral("gnome-keyring-daemon"), {"--foreground", "--unlock", "--components=secrets"});
    // --unlock reads the login's password on its input.
    keyring.write("pondry-test-keyring");
    keyring.closeWriteChannel();
    const QString address = environment.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    const QString name = QStringLiteral("pondry-test-keyring-") + address;
    QDBusConnection bus = QDBusConnection::connectToBus(address, name);
    const bool unlocked = QTest::qWaitFor(
        [&] {
            return keyring.state() == QProcess::NotRunning
                   || (bus.interface() && bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")));
        },
        60000)
        && keyring.state() != QProcess::NotRunning;
    QDBusConnection::disconnectFromBus(name);
    if (!unlocked)
        failure = QStringLiteral("the keyring did not start");
    return unlocked;
}

} // namespace pondry::test
