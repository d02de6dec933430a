// Starts the real pondry in a fresh data folder and prints: the time from process start to the
// session-bus name being owned, to the tray item being registered and to the first answered
// request that needs the library (reopening a saved shelf), the resident memory after 10 s of
// idling, and how often its threads woke up in those 10 s. With a library shape it first
// measures an empty library (one pinned shelf without items, so the same request is answered)
// and prints the two side by side.
//   bench_startup                          an empty library
//   bench_startup <shelves> <items each>   an even library, e.g. 1000 20
//   bench_startup --big                    20 shelves holding 100,000 items
//   --runs N                               starts each library N times (default 3); the times
//                                          are medians, memory and wake-ups from the last start
// PONDRY_BENCH_EXECUTABLE names another pondry to measure (an older build, side by side).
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
#include <cstdlib>
#include <optional>
#include <vector>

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

namespace {

struct Launch
{
    qint64 nameOwnedMs = -1;
    qint64 trayMs = -1;
    qint64 answeredMs = -1;
    std::optional<qint64> residentKiB;
    qint64 wakeUps = 0;
};

qint64 medianOf(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

// Starts pondry on `library` (written to a fresh data folder) and measures one launch; the idle
// part only when `idle`.
Launch launchOnce(const pondry::ShelfLibrary &library, pondry::test::StatusNotifierWatcher &watcher, bool ownWatcher,
                  bool idle)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QTemporaryDir root;
    QDir().mkpath(root.filePath(QStringLiteral("data")));
    QFile file(root.filePath(QStringLiteral("data/shelves.json")));
    const QByteArray bytes = pondry::json::toBytes(library);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "bench_startup: cannot write the library\n");
        std::exit(1);
    }
    file.close();
    const QUuid savedShelf = library.recent.first().id;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PONDRY_DATA_DIR"), root.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("PONDRY_ALERT_LOG"), root.filePath(QStringLiteral("alerts.jsonl")));

    Launch launch;
    QElapsedTimer clock;
    QDBusServiceWatcher nameWatcher(QStringLiteral("org.pondry.Pondry"), bus,
                                    QDBusServiceWatcher::WatchForRegistration);
    QObject::connect(&nameWatcher, &QDBusServiceWatcher::serviceRegistered,
                     [&] { launch.nameOwnedMs = clock.elapsed(); });
    const auto trayConnection = QObject::connect(&watcher, &pondry::test::StatusNotifierWatcher::StatusNotifierItemRegistered,
                                                 [&] { launch.trayMs = clock.elapsed(); });

    const QString program = qEnvironmentVariableIsEmpty("PONDRY_BENCH_EXECUTABLE")
                                ? QStringLiteral(PONDRY_EXECUTABLE)
                                : qEnvironmentVariable("PONDRY_BENCH_EXECUTABLE");
    QProcess pondry;
    pondry.setProcessEnvironment(env);
    pondry.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    clock.start();
    pondry.start(program, {});
    if (!pondry.waitForStarted()) {
        std::fprintf(stderr, "bench_startup: cannot start %s\n", qPrintable(program));
        std::exit(1);
    }
    // The first request that needs the library, sent the moment the name is owned.
    for (int i = 0; i < 6000 && launch.nameOwnedMs < 0; ++i)
        wait(1);
    if (launch.nameOwnedMs >= 0) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.pondry.Pondry"), QStringLiteral("/org/pondry/Pondry"), QStringLiteral("org.pondry.Pondry"),
            QStringLiteral("OpenUrl"));
        call << QStringLiteral("pondry://shelf/reopen?id=%1").arg(savedShelf.toString(QUuid::WithoutBraces));
        QDBusPendingCallWatcher reply(bus.asyncCall(call, 30000));
        QObject::connect(&reply, &QDBusPendingCallWatcher::finished, [&] {
            launch.answeredMs = clock.elapsed();
            if (reply.isError())
                std::fprintf(stderr, "bench_startup: the request failed: %s\n", qPrintable(reply.error().message()));
        });
        for (int i = 0; i < 30000 && launch.answeredMs < 0; ++i)
            wait(1);
    }
    for (int i = 0; i < 100 && (launch.nameOwnedMs < 0 || (ownWatcher && launch.trayMs < 0)); ++i)
        wait(50);

    if (idle) {
        // Let the launch settle (the first saves run 0.5 s after it), then idle for 10 s.
        wait(2000);
        const qint64 pid = pondry.processId();
        const qint64 before = contextSwitches(pid);
        wait(10000);
        launch.wakeUps = contextSwitches(pid) - before;
        launch.residentKiB = statusField(QStringLiteral("/proc/%1/status").arg(pid), "VmRSS:");
    }
    QObject::disconnect(trayConnection);
    pondry.terminate();
    pondry.waitForFinished(10000);
    return launch;
}

struct Summary
{
    qint64 nameOwnedMs = -1, trayMs = -1, answeredMs = -1;
    std::optional<qint64> residentKiB;
    qint64 wakeUps = 0;
};

Summary measure(const pondry::ShelfLibrary &library, int runs, pondry::test::StatusNotifierWatcher &watcher,
                bool ownWatcher)
{
    std::vector<qint64> named, tray, answered;
    Summary summary;
    for (int run = 0; run < runs; ++run) {
        const Launch launch = launchOnce(library, watcher, ownWatcher, run == runs - 1);
        named.push_back(launch.nameOwnedMs);
        tray.push_back(launch.trayMs);
        answered.push_back(launch.answeredMs);
        if (run == runs - 1) {
            summary.residentKiB = launch.residentKiB;
            summary.wakeUps = launch.wakeUps;
        }
    }
    summary.nameOwnedMs = medianOf(named);
    summary.trayMs = medianOf(tray);
    summary.answeredMs = medianOf(answered);
    return summary;
}

QString millisText(qint64 ms)
{
    return ms < 0 ? QStringLiteral("none") : QStringLiteral("%1 ms").arg(ms);
}

QString mebibytes(const std::optional<qint64> &kib)
{
    return kib ? QStringLiteral("%1 MiB").arg(*kib / 1024.0, 0, 'f', 1) : QStringLiteral("unknown");
}

// One pinned, closed shelf without items: nothing to decode, and still a shelf to reopen.
pondry::ShelfLibrary emptyLibrary()
{
    pondry::ShelfLibrary library;
    library.newShelf({}, pondry::ShelfSort::dateAdded);
    library.setPinned(true, library.open.first().id);
    library.close(library.open.first().id, false, QDateTime(QDate(2024, 5, 1), QTime(9, 0, 0), Qt::UTC));
    return library;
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

    QStringList args;
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, atoi(argv[++i]));
        else
            args.append(QString::fromLocal8Bit(argv[i]));
    }

    pondry::test::StatusNotifierWatcher watcher;
    const bool ownWatcher = watcher.start(bus);

    const Summary empty = measure(emptyLibrary(), runs, watcher, ownWatcher);
    std::optional<Summary> shaped;
    qint64 jsonBytes = 0;
    if (!args.isEmpty()) {
        const bool big = args[0] == QLatin1String("--big");
        const pondry::ShelfLibrary library = big ? pondry::bench::bigLibrary()
                                                 : pondry::bench::evenLibrary(std::max(2, args[0].toInt()),
                                                                              args.size() > 1 ? std::max(1, args[1].toInt()) : 20);
        jsonBytes = pondry::json::toBytes(library).size();
        std::printf("library: %lld open, %lld recent shelves, %.1f MB of JSON; %d starts each, median\n\n",
                    qlonglong(library.open.size()), qlonglong(library.recent.size()), jsonBytes / 1e6, runs);
        shaped = measure(library, runs, watcher, ownWatcher);
    }

    const auto row = [&](const char *what, const QString &emptyValue, const QString &shapedValue) {
        if (shaped)
            std::printf("%-28s %12s %12s\n", what, qPrintable(emptyValue), qPrintable(shapedValue));
        else
            std::printf("%-28s %12s\n", what, qPrintable(emptyValue));
    };
    if (shaped)
        std::printf("%-28s %12s %12s\n", "", "empty", "library");
    row("start to bus name owned", millisText(empty.nameOwnedMs), shaped ? millisText(shaped->nameOwnedMs) : QString());
    row("start to library answer", millisText(empty.answeredMs), shaped ? millisText(shaped->answeredMs) : QString());
    row("start to tray ready", ownWatcher ? millisText(empty.trayMs) : QStringLiteral("not measured"),
        shaped && ownWatcher ? millisText(shaped->trayMs) : QStringLiteral("not measured"));
    row("resident memory, idle", mebibytes(empty.residentKiB), shaped ? mebibytes(shaped->residentKiB) : QString());
    row("wake-ups in 10 s idle", QString::number(empty.wakeUps), shaped ? QString::number(shaped->wakeUps) : QString());
    if (shaped && empty.answeredMs > 0 && shaped->answeredMs > 0)
        std::printf("\nlibrary answer / empty answer: %.2f   (target at 1,000 x 20: within 1.5)\n",
                    double(shaped->answeredMs) / double(empty.answeredMs));
    if (shaped && empty.residentKiB && shaped->residentKiB)
        std::printf("resident growth / JSON size:   %.2f   (target at 100,000 items: under 3)\n",
                    double(*shaped->residentKiB - *empty.residentKiB) * 1024.0 / double(jsonBytes));
    return 0;
}
