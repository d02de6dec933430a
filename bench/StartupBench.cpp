// Start-up as a returning user meets it, and the program's idle cost. Each launch starts the
// real pondry and times, from process start, the session-bus name being owned, the tray item
// being registered and the answer to the first request that needs the library (reopening a
// saved shelf), with the CPU time spent by then (all threads, and the main thread's share) and
// the page faults taken (each first touch of fresh memory is one). The launches alternate
// between an empty library and the library asked for, both in a data folder a returning user
// has (the settings a run wrote), with a first start (no data folder) beside them; every figure
// is the median over its launches. The idle figures come from a window that opens 35 s after
// the last work (so that idle pool threads have ended) and lasts 30 s, with the reopened shelf
// open: the process's wake-ups (all its threads, also those that have ended, read through the
// program's test hook), its CPU time and its resident memory.
//   bench_startup                          an empty library alone
//   bench_startup <shelves> <items each>   an even library, e.g. 1000 20
//   bench_startup --big                    20 shelves holding 100,000 items
//   --runs N                               launches of each kind for the times (default 7)
//   --idle-runs N                          of those, how many also idle (default 3; 0: none)
//   --dbus-send                            sends the request with a plain `dbus-send` process
//                                          (timed to its exit) instead of this program's bus
//   --cores N                              runs pondry on N of the cores this bench may use (as
//                                          `taskset` would), for a busy or small machine
// PONDRY_BENCH_EXECUTABLE names another pondry to measure (an older build, side by side).
// Wake-ups need a build with PONDRY_TEST_HOOKS=ON; without it they are not measured. The pointer
// is put aside with xdotool before each launch.
//
// Run it inside a session with an X server and a session bus, for example:
//   xvfb-run -a dbus-run-session build/bench/bench_startup 1000 20
// It brings its own tray host (a StatusNotifierWatcher) when the session has none.

#include "LibraryShapes.h"
#include "ProcessMemory.h"
#include "ProcessSwitches.h"
#include "support/StatusNotifierWatcher.h"
#include "model/Json.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include <sched.h>
#include <unistd.h>

namespace {

const QString serviceName = QStringLiteral("org.pondry.Pondry");
const QString objectPath = QStringLiteral("/org/pondry/Pondry");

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

// User and system CPU time of the whole process (threads that have ended included), in ms.
qint64 cpuMs(qint64 pid)
{
    const qint64 ticks = pondry::bench::processCpuTicks(pid);
    return ticks < 0 ? -1 : ticks * 1000 / sysconf(_SC_CLK_TCK);
}

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Launch
{
    qint64 nameOwnedMs = -1;
    qint64 trayMs = -1;
    qint64 answeredMs = -1;
    qint64 launchCpuMs = -1;
    qint64 launchFaults = -1;
    qint64 answerCpuMs = -1;
    qint64 answerFaults = -1;
    qint64 answerMainCpuMs = -1;
    std::optional<qint64> residentKiB;
    std::optional<qint64> wakeUps;
    qint64 idleCpuMs = -1;
};

// A data folder that stays across launches of one kind, as a returning user's does.
struct Profile
{
    QString name;
    pondry::ShelfLibrary library;
    QTemporaryDir root;
    bool firstStart = false;
    std::vector<Launch> launches;

    // The library as it was saved, again before every launch: each launch moves the shelves
    // left open to the recent list, and the next must start from the same.
    void prepare() const
    {
        if (firstStart) {
            QDir(root.path()).removeRecursively();
            QDir().mkpath(root.path());
            return;
        }
        QDir().mkpath(root.filePath(QStringLiteral("data")));
        QFile file(root.filePath(QStringLiteral("data/shelves.json")));
        const QByteArray bytes = pondry::json::toBytes(library);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "bench_startup: cannot write the library\n");
            std::exit(1);
        }
        QFile settings(root.filePath(QStringLiteral("data/settings.json")));
        if (!settings.exists() && settings.open(QIODevice::WriteOnly)) {
            // What a first run leaves: the login question answered, the Quick Start and this
            // version's news seen. The program writes the rest of its settings on the first
            // (uncounted) launch.
            settings.write(QJsonDocument(QJsonObject{{"askedLaunchAtLogin", true},
                                                     {"hasSeenQuickStart", true},
                                                     {"lastSeenVersion", QStringLiteral(PONDRY_VERSION)}})
                               .toJson());
        }
    }
};

bool viaDbusSend = false;
// The cores pondry runs on; empty for all of them.
std::optional<cpu_set_t> pondryCores;

// The first `count` cores of those this process may use.
std::optional<cpu_set_t> firstCores(int count)
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return std::nullopt;
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &chosen);
            ++taken;
        }
    }
    return chosen;
}

Launch launchOnce(const Profile &profile, pondry::test::StatusNotifierWatcher &watcher, bool ownWatcher, bool idle)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    profile.prepare();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PONDRY_DATA_DIR"), profile.root.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), profile.root.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("PONDRY_ALERT_LOG"), profile.root.filePath(QStringLiteral("alerts.jsonl")));

    Launch launch;
    QElapsedTimer clock;
    QDBusServiceWatcher nameWatcher(serviceName, bus, QDBusServiceWatcher::WatchForRegistration);
    QObject::connect(&nameWatcher, &QDBusServiceWatcher::serviceRegistered,
                     [&] { launch.nameOwnedMs = clock.elapsed(); });
    const auto trayConnection = QObject::connect(&watcher, &pondry::test::StatusNotifierWatcher::StatusNotifierItemRegistered,
                                                 [&] { launch.trayMs = clock.elapsed(); });

    const QString program = qEnvironmentVariableIsEmpty("PONDRY_BENCH_EXECUTABLE")
                                ? QStringLiteral(PONDRY_EXECUTABLE)
                                : qEnvironmentVariable("PONDRY_BENCH_EXECUTABLE");
    // The pointer away from where shelves open and from the screen's edges: a shelf under the
    // pointer counts as looked at, and is checked every interval.
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--"),
                                                  QStringLiteral("1500"), QStringLiteral("900")});
    QProcess pondry;
    pondry.setProcessEnvironment(env);
    pondry.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (pondryCores) {
        pondry.setChildProcessModifier([] {
            const cpu_set_t cores = *pondryCores;
            sched_setaffinity(0, sizeof cores, &cores);
        });
    }
    clock.start();
    pondry.start(program, {});
    if (!pondry.waitForStarted()) {
        std::fprintf(stderr, "bench_startup: cannot start %s\n", qPrintable(program));
        std::exit(1);
    }
    const qint64 pid = pondry.processId();
    // The first request that needs the library, sent the moment the name is owned. A first
    // start has no saved shelf: it is asked for one that is not there, which also needs the
    // library read.
    for (int i = 0; i < 6000 && launch.nameOwnedMs < 0; ++i)
        wait(1);
    if (launch.nameOwnedMs >= 0 && viaDbusSend) {
        const QUuid shelf = profile.firstStart ? QUuid::createUuid() : profile.library.recent.first().id;
        QProcess send;
        send.start(QStringLiteral("dbus-send"),
                   {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--reply-timeout=30000"),
                    QStringLiteral("--dest=") + serviceName, objectPath, serviceName + QStringLiteral(".OpenUrl"),
                    QStringLiteral("string:pondry://shelf/reopen?id=%1").arg(shelf.toString(QUuid::WithoutBraces))});
        // Waited for with the event loop turning: the program registers its tray item with
        // this process's watcher while it launches.
        for (int i = 0; i < 35000 && send.state() != QProcess::NotRunning; ++i)
            wait(1);
        launch.answeredMs = clock.elapsed();
        if (send.exitCode() != 0 && !profile.firstStart)
            std::fprintf(stderr, "bench_startup: dbus-send failed: %s\n", send.readAllStandardError().constData());
    } else if (launch.nameOwnedMs >= 0) {
        QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, serviceName, QStringLiteral("OpenUrl"));
        const QUuid shelf = profile.firstStart ? QUuid::createUuid() : profile.library.recent.first().id;
        call << QStringLiteral("pondry://shelf/reopen?id=%1").arg(shelf.toString(QUuid::WithoutBraces));
        QDBusPendingCallWatcher reply(bus.asyncCall(call, 30000));
        QObject::connect(&reply, &QDBusPendingCallWatcher::finished, [&] {
            launch.answeredMs = clock.elapsed();
            launch.answerCpuMs = cpuMs(pid);
            launch.answerFaults = pondry::bench::processMinorFaults(pid);
            const qint64 mainTicks = pondry::bench::processCpuTicks(pid, pid);
            launch.answerMainCpuMs = mainTicks < 0 ? -1 : mainTicks * 1000 / sysconf(_SC_CLK_TCK);
            if (reply.isError() && !profile.firstStart)
                std::fprintf(stderr, "bench_startup: the request failed: %s\n", qPrintable(reply.error().message()));
        });
        for (int i = 0; i < 30000 && launch.answeredMs < 0; ++i)
            wait(1);
    }
    for (int i = 0; i < 100 && (launch.nameOwnedMs < 0 || (ownWatcher && launch.trayMs < 0)); ++i)
        wait(50);
    // The launch's own work: its first saves run shortly after it.
    wait(1500);
    launch.launchCpuMs = cpuMs(pid);
    launch.launchFaults = pondry::bench::processMinorFaults(pid);

    if (idle) {
        // Pool threads end 30 s after their last work; the window opens once they have.
        wait(35000);
        const std::optional<qint64> before = pondry::bench::processSwitches();
        const qint64 cpuBefore = cpuMs(pid);
        wait(30000);
        const std::optional<qint64> after = pondry::bench::processSwitches();
        launch.idleCpuMs = cpuMs(pid) - cpuBefore;
        // What one reading costs the program itself (half of the first, half of the second
        // fall inside the window), read at once after the second.
        const std::optional<qint64> again = pondry::bench::processSwitches();
        if (before && after && again)
            launch.wakeUps = std::max<qint64>(0, (*after - *before) - (*again - *after));
        launch.residentKiB = statusField(QStringLiteral("/proc/%1/status").arg(pid), "VmRSS:");
    }
    QObject::disconnect(trayConnection);
    pondry.terminate();
    pondry.waitForFinished(10000);
    return launch;
}

template <class Field>
std::optional<qint64> median(const std::vector<Launch> &launches, Field field)
{
    std::vector<qint64> values;
    for (const Launch &launch : launches) {
        const std::optional<qint64> value = field(launch);
        if (value && *value >= 0)
            values.push_back(*value);
    }
    if (values.empty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

QString millisText(const std::optional<qint64> &ms)
{
    return ms ? QStringLiteral("%1 ms").arg(*ms) : QStringLiteral("none");
}

QString mebibytes(const std::optional<qint64> &kib)
{
    return kib ? QStringLiteral("%1 MiB").arg(*kib / 1024.0, 0, 'f', 1) : QStringLiteral("not measured");
}

QString count(const std::optional<qint64> &value)
{
    return value ? QString::number(*value) : QStringLiteral("not measured");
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
    if (bus.interface()->isServiceRegistered(serviceName).value()) {
        std::fprintf(stderr, "bench_startup: a Pondry is already running in this session\n");
        return 2;
    }

    QStringList args;
    int runs = 7, idleRuns = 3;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, atoi(argv[++i]));
        else if (qstrcmp(argv[i], "--idle-runs") == 0 && i + 1 < argc)
            idleRuns = std::max(0, atoi(argv[++i]));
        else if (qstrcmp(argv[i], "--dbus-send") == 0)
            viaDbusSend = true;
        else if (qstrcmp(argv[i], "--cores") == 0 && i + 1 < argc)
            pondryCores = firstCores(std::max(1, atoi(argv[++i])));
        else
            args.append(QString::fromLocal8Bit(argv[i]));
    }
    idleRuns = std::min(idleRuns, runs);

    pondry::test::StatusNotifierWatcher watcher;
    const bool ownWatcher = watcher.start(bus);

    std::vector<std::unique_ptr<Profile>> profiles;
    const auto add = [&](const char *name, pondry::ShelfLibrary library, bool firstStart) {
        auto profile = std::make_unique<Profile>();
        profile->name = QString::fromLatin1(name);
        profile->library = std::move(library);
        profile->firstStart = firstStart;
        profiles.push_back(std::move(profile));
    };
    add("empty", emptyLibrary(), false);
    qint64 jsonBytes = 0;
    if (!args.isEmpty()) {
        const bool big = args[0] == QLatin1String("--big");
        pondry::ShelfLibrary library = big ? pondry::bench::bigLibrary()
                                           : pondry::bench::evenLibrary(std::max(2, args[0].toInt()),
                                                                        args.size() > 1 ? std::max(1, args[1].toInt()) : 20);
        jsonBytes = pondry::json::toBytes(library).size();
        std::printf("library: %lld open, %lld recent shelves, %.1f MB of JSON\n", qlonglong(library.open.size()),
                    qlonglong(library.recent.size()), jsonBytes / 1e6);
        add("library", std::move(library), false);
    }
    add("first start", emptyLibrary(), true);
    if (pondryCores)
        std::printf("pondry runs on %d cores\n", CPU_COUNT(&*pondryCores));
    std::printf("%d launches of each kind, alternating, after one uncounted round; idle on the last %d; medians\n\n",
                runs, idleRuns);
    std::fflush(stdout);

    for (const auto &profile : profiles)
        launchOnce(*profile, watcher, ownWatcher, false);
    for (int run = 0; run < runs; ++run) {
        for (const auto &profile : profiles)
            profile->launches.push_back(launchOnce(*profile, watcher, ownWatcher, !profile->firstStart && run >= runs - idleRuns));
    }

    std::printf("%-32s", "");
    for (const auto &profile : profiles)
        std::printf(" %14s", qPrintable(profile->name));
    std::printf("\n");
    const auto row = [&](const char *what, auto value) {
        std::printf("%-32s", what);
        for (const auto &profile : profiles)
            std::printf(" %14s", qPrintable(value(*profile)));
        std::printf("\n");
    };
    row("start to bus name owned", [](const Profile &p) { return millisText(median(p.launches, [](const Launch &l) { return std::optional(l.nameOwnedMs); })); });
    row(viaDbusSend ? "start to library answer (dbus-send)" : "start to library answer", [](const Profile &p) { return millisText(median(p.launches, [](const Launch &l) { return std::optional(l.answeredMs); })); });
    row("start to tray ready", [&](const Profile &p) {
        return ownWatcher ? millisText(median(p.launches, [](const Launch &l) { return std::optional(l.trayMs); }))
                          : QStringLiteral("not measured");
    });
    row("CPU to the library answer", [](const Profile &p) { return millisText(median(p.launches, [](const Launch &l) { return std::optional(l.answerCpuMs); })); });
    row("  of it on the main thread", [](const Profile &p) { return millisText(median(p.launches, [](const Launch &l) { return std::optional(l.answerMainCpuMs); })); });
    row("page faults to the answer", [](const Profile &p) { return count(median(p.launches, [](const Launch &l) { return l.answerFaults < 0 ? std::nullopt : std::optional(l.answerFaults); })); });
    row("CPU of the launch", [](const Profile &p) { return millisText(median(p.launches, [](const Launch &l) { return std::optional(l.launchCpuMs); })); });
    row("page faults of the launch", [](const Profile &p) { return count(median(p.launches, [](const Launch &l) { return l.launchFaults < 0 ? std::nullopt : std::optional(l.launchFaults); })); });
    row("resident memory, idle", [](const Profile &p) { return mebibytes(median(p.launches, [](const Launch &l) { return l.residentKiB; })); });
    row("wake-ups in 30 s idle", [](const Profile &p) { return count(median(p.launches, [](const Launch &l) { return l.wakeUps; })); });
    row("CPU in 30 s idle", [](const Profile &p) { return millisText(median(p.launches, [](const Launch &l) { return std::optional(l.idleCpuMs); })); });

    const auto answered = [](const Profile &p) { return median(p.launches, [](const Launch &l) { return std::optional(l.answeredMs); }); };
    if (profiles.size() == 3) {
        const auto empty = answered(*profiles[0]), shaped = answered(*profiles[1]);
        if (empty && shaped && *empty > 0)
            std::printf("\nlibrary answer / empty answer, returning user: %.2f   (targets: 1,000 x 20 within 1.3; "
                        "5,000 x 20 within 2)\n",
                        double(*shaped) / double(*empty));
        const auto emptyKiB = median(profiles[0]->launches, [](const Launch &l) { return l.residentKiB; });
        const auto shapedKiB = median(profiles[1]->launches, [](const Launch &l) { return l.residentKiB; });
        if (emptyKiB && shapedKiB && jsonBytes > 0)
            std::printf("resident growth / JSON size:   %.2f   (target at 100,000 items: under 3)\n",
                        double(*shapedKiB - *emptyKiB) * 1024.0 / double(jsonBytes));
    }
    std::printf("wake-ups target: fewer than 3 in 30 s idle, default settings, one shelf open\n");
    return 0;
}
