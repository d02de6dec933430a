// Starts the real pondry in a fresh data folder and prints: the time from process start to the
// session-bus name being owned and to the tray item being registered, the resident memory
// after 10 s of idling, and how often its threads woke up in those 10 s.
//
// Run it inside a session with an X server and a session bus, for example:
//   xvfb-run -a dbus-run-session build/bench/bench_startup
// It brings its own tray host (a StatusNotifierWatcher) when the session has none.

#include "support/StatusNotifierWatcher.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace {

std::optional<qint64> statusField(const QString &path, const char *field)
{
    QFile status(path);
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    }
    return std::nullopt;
}

// Voluntary and involuntary context switches of every thread: each is a wake-up.
qint64 contextSwitches(qint64 pid)
{
    qint64 total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString path = tasks.filePath(task + QStringLiteral("/status"));
        total += statusField(path, "voluntary_ctxt_switches:").value_or(0);
        total += statusField(path, "nonvoluntary_ctxt_switches:").value_or(0);
    }
    return total;
}

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_startup: needs an X display and a session bus\n");
        return 2;
    }
    if (bus.interface()->isServiceRegistered(QStringLiteral("org.pondry.Pondry")).value()) {
        std::fprintf(stderr, "bench_startup: a Pondry is already running in this session\n");
        return 2;
    }

    pondry::test::StatusNotifierWatcher watcher;
    const bool ownWatcher = watcher.start(bus);

    QTemporaryDir root;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PONDRY_DATA_DIR"), root.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("PONDRY_ALERT_LOG"), root.filePath(QStringLiteral("alerts.jsonl")));

    QElapsedTimer clock;
    qint64 nameOwnedMs = -1, trayMs = -1;
    QDBusServiceWatcher nameWatcher(QStringLiteral("org.pondry.Pondry"), bus,
                                    QDBusServiceWatcher::WatchForRegistration);
    QObject::connect(&nameWatcher, &QDBusServiceWatcher::serviceRegistered, [&] { nameOwnedMs = clock.elapsed(); });
    QObject::connect(&watcher, &pondry::test::StatusNotifierWatcher::StatusNotifierItemRegistered,
                     [&] { trayMs = clock.elapsed(); });

    QProcess pondry;
    pondry.setProcessEnvironment(env);
    pondry.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    clock.start();
    pondry.start(QStringLiteral(PONDRY_EXECUTABLE), {});
    if (!pondry.waitForStarted()) {
        std::fprintf(stderr, "bench_startup: cannot start %s\n", PONDRY_EXECUTABLE);
        return 1;
    }
    for (int i = 0; i < 100 && (nameOwnedMs < 0 || (ownWatcher && trayMs < 0)); ++i)
        wait(50);

    std::printf("start to bus name owned:  %s\n",
                nameOwnedMs < 0 ? "not within 5 s" : qPrintable(QStringLiteral("%1 ms").arg(nameOwnedMs)));
    if (!ownWatcher)
        std::printf("start to tray ready:      not measured (the session has a tray host of its own)\n");
    else
        std::printf("start to tray ready:      %s\n",
                    trayMs < 0 ? "no tray item within 5 s" : qPrintable(QStringLiteral("%1 ms").arg(trayMs)));

    // Let the launch settle (the first saves run 0.5 s after it), then idle for 10 s.
    wait(2000);
    const qint64 pid = pondry.processId();
    const qint64 before = contextSwitches(pid);
    wait(10000);
    const qint64 after = contextSwitches(pid);
    const auto rss = statusField(QStringLiteral("/proc/%1/status").arg(pid), "VmRSS:");
    std::printf("resident memory, idle:    %s\n", rss ? qPrintable(QStringLiteral("%1 MiB").arg(*rss / 1024.0, 0, 'f', 1))
                                                      : "unknown");
    std::printf("wake-ups in 10 s idle:    %lld (all threads)\n", static_cast<long long>(after - before));

    pondry.terminate();
    pondry.waitForFinished(5000);
    return 0;
}
