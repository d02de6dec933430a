// Starts the real pondry in a fresh data folder and prints: the time from process start to the
// session-bus name being owned, to the tray item being registered and to the first answered
// request that needs the library (reopening a saved shelf), the resident memory after 10 s of
// idling, and how often its threads woke up in those 10 s.
//   bench_startup                          an empty library
//   bench_startup <shelves> <items each>   an even library, e.g. 1000 20
//   bench_startup --big                    20 shelves holding 100,000 items
//
// Run it inside a session with an X server and a session bus, for example:
//   xvfb-run -a dbus-run-session build/bench/bench_startup
// It brings its own tray host (a StatusNotifierWatcher) when the session has none.

#include "LibraryShapes.h"
#include "support/StatusNotifierWatcher.h"
#include "model/Json.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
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
    // The library the last run left: every shelf is in it before the program starts.
    std::optional<QUuid> savedShelf;
    qint64 jsonBytes = 0;
    if (argc > 1) {
        const bool big = qstrcmp(argv[1], "--big") == 0;
        const pondry::ShelfLibrary library = big ? pondry::bench::bigLibrary()
                                                 : pondry::bench::evenLibrary(std::max(2, atoi(argv[1])),
                                                                              argc > 2 ? std::max(1, atoi(argv[2])) : 20);
        QDir().mkpath(root.filePath(QStringLiteral("data")));
        QFile file(root.filePath(QStringLiteral("data/shelves.json")));
        const QByteArray bytes = pondry::json::toBytes(library);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "bench_startup: cannot write the library\n");
            return 1;
        }
        jsonBytes = bytes.size();
        savedShelf = library.recent.first().id;
        std::printf("library: %lld open, %lld recent shelves, %.1f MB of JSON\n", qlonglong(library.open.size()),
                    qlonglong(library.recent.size()), jsonBytes / 1e6);
    }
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
    for (int i = 0; i < 6000 && nameOwnedMs < 0; ++i)
        wait(5);
    // The first request that needs the library; the program answers requests once launched.
    qint64 answeredMs = -1;
    if (savedShelf && nameOwnedMs >= 0) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.pondry.Pondry"), QStringLiteral("/org/pondry/Pondry"), QStringLiteral("org.pondry.Pondry"),
            QStringLiteral("OpenUrl"));
        call << QStringLiteral("pondry://shelf/reopen?id=%1").arg(savedShelf->toString(QUuid::WithoutBraces));
        QDBusPendingCallWatcher reply(bus.asyncCall(call, 30000));
        QObject::connect(&reply, &QDBusPendingCallWatcher::finished, [&] {
            answeredMs = clock.elapsed();
            if (reply.isError())
                std::fprintf(stderr, "bench_startup: the request failed: %s\n", qPrintable(reply.error().message()));
        });
        for (int i = 0; i < 6000 && answeredMs < 0; ++i)
            wait(5);
    }
    for (int i = 0; i < 100 && (nameOwnedMs < 0 || (ownWatcher && trayMs < 0)); ++i)
        wait(50);

    std::printf("start to bus name owned:  %s\n",
                nameOwnedMs < 0 ? "not within 5 s" : qPrintable(QStringLiteral("%1 ms").arg(nameOwnedMs)));
    if (savedShelf)
        std::printf("start to library answer:  %s\n",
                    answeredMs < 0 ? "not within 30 s" : qPrintable(QStringLiteral("%1 ms").arg(answeredMs)));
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
