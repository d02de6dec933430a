// Starts the real pondry with the clipboard history on and ten watched folders of 10,000 files
// each, then prints: the CPU it used and how often each of its threads woke up over N seconds
// of idling (30 unless given), and how long a file dropped into one of the folders took to reach
// a shelf ("shelves.json", which is written half a second after the change), against the 3 s
// settle time plus one tick.
//
// Three windows are measured. The first opens 3 s after the bus name is owned and lasts 30 s: it
// still holds the launch's own late work (pool threads that end 30 s after their last task, the
// first flush of Qt's pixmap cache 30 s after the first icon), and says at which seconds the
// wake-ups came. The idle figure, the one with the target, comes from the second, which opens
// 35 s after that launch work, as bench_startup's does. The third lasts 10 s while another
// program makes and removes files beside the watched folders, twice a second. The whole
// process's count (threads that have ended included) comes through the program's test hook when
// it has one.
//
// Run it inside a session with an X server and a session bus, for example:
//   xvfb-run -a dbus-run-session build/bench/bench_watchers_idle [seconds]
// It brings its own tray host (a StatusNotifierWatcher) when the session has none, as a desktop
// has one: without it the program says once, 5 s after launch, that there is no tray.
// PONDRY_BENCH_EXECUTABLE names another pondry to measure (an older build, side by side).

#include "ProcessMemory.h"
#include "ProcessSwitches.h"
#include "support/StatusNotifierWatcher.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

constexpr int folderCount = 10;
constexpr int filesPerFolder = 10'000;

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// User and system CPU time of the process, in clock ticks.
qint64 cpuTicks(qint64 pid)
{
    return pondry::bench::processCpuTicks(pid);
}

// Voluntary context switches of each thread, by thread id with its name: each is one wake-up
// from a wait (a timer, a socket, a lock).
struct ThreadWakeups
{
    QString name;
    qint64 switches = 0;
};

QMap<QString, ThreadWakeups> wakeups(qint64 pid)
{
    QMap<QString, ThreadWakeups> threads;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        ThreadWakeups thread;
        for (const QByteArray &l : status.readAll().split('\n')) {
            if (l.startsWith("Name:"))
                thread.name = QString::fromUtf8(l.mid(5).trimmed());
            else if (l.startsWith("voluntary_ctxt_switches:"))
                thread.switches = l.mid(l.indexOf(':') + 1).trimmed().toLongLong();
        }
        threads.insert(task, thread);
    }
    return threads;
}

qint64 sum(const QMap<QString, ThreadWakeups> &before, const QMap<QString, ThreadWakeups> &after)
{
    qint64 total = 0;
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        total += it->switches - before.value(it.key()).switches;
    return total;
}

// Wake-ups over `seconds` of idling, per thread, with the whole process's through the hook (what
// one reading costs the program is taken off: half of each reading falls inside the window).
void measure(qint64 pid, int seconds, const char *title, bool timeline)
{
    const qint64 ticksBefore = cpuTicks(pid);
    const std::optional<qint64> processBefore = pondry::bench::processSwitches();
    const QMap<QString, ThreadWakeups> before = wakeups(pid);
    QMap<QString, ThreadWakeups> last = before;
    QStringList when;
    for (int second = 1; second <= seconds; ++second) {
        wait(1000);
        if (!timeline)
            continue;
        const QMap<QString, ThreadWakeups> now = wakeups(pid);
        if (const qint64 woke = sum(last, now); woke > 0)
            when.append(QStringLiteral("%1 at +%2 s").arg(woke).arg(second));
        last = now;
    }
    const QMap<QString, ThreadWakeups> after = wakeups(pid);
    const std::optional<qint64> processAfter = pondry::bench::processSwitches();
    const std::optional<qint64> processAgain = pondry::bench::processSwitches();
    const qint64 ticks = cpuTicks(pid) - ticksBefore;
    const double cpuSeconds = double(ticks) / double(sysconf(_SC_CLK_TCK));
    std::printf("%s, %d s: %.2f %% of one core (%.3f s CPU), %.2f wake-ups a second in its threads still running\n",
                title, seconds, 100.0 * cpuSeconds / seconds, cpuSeconds, double(sum(before, after)) / seconds);
    if (processBefore && processAfter && processAgain) {
        const qint64 woke = std::max<qint64>(0, (*processAfter - *processBefore) - (*processAgain - *processAfter));
        std::printf("  whole process (ended threads too): %lld, %.2f a second\n", static_cast<long long>(woke),
                    double(woke) / seconds);
    }
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const qint64 woke = it->switches - before.value(it.key()).switches;
        if (woke > 0)
            std::printf("  thread %s (%s): %lld, %.2f a second\n", qPrintable(it.key()), qPrintable(it->name),
                        static_cast<long long>(woke), double(woke) / seconds);
    }
    if (timeline && !when.isEmpty())
        std::printf("  when: %s\n", qPrintable(when.join(QStringLiteral(", "))));
}

bool shelved(const QString &shelvesPath, const QString &url)
{
    QFile file(shelvesPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonArray open = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("open")).toArray();
    for (const QJsonValue &shelf : open) {
        for (const QJsonValue &item : shelf[QStringLiteral("items")].toArray()) {
            if (item[QStringLiteral("url")].toString() == url)
                return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int idleSeconds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 30;
    pondry::test::StatusNotifierWatcher tray;
    const bool ownTray = tray.start(QDBusConnection::sessionBus());
    bool trayItem = !ownTray;
    QObject::connect(&tray, &pondry::test::StatusNotifierWatcher::StatusNotifierItemRegistered, [&] { trayItem = true; });
    QTemporaryDir root;
    const QString data = root.filePath(QStringLiteral("data"));
    QDir().mkpath(data);
    // This version's news seen: a What's New window would not be the program left alone.
    write(data + QStringLiteral("/settings.json"),
          QJsonDocument(QJsonObject{{"askedLaunchAtLogin", true},
                                    {"hasSeenQuickStart", true},
                                    {"lastSeenVersion", QStringLiteral(PONDRY_VERSION)},
                                    {"clipboardHistoryEnabled", true}})
              .toJson());

    std::printf("Making %d folders of %d files...\n", folderCount, filesPerFolder);
    QJsonArray records;
    QStringList folders;
    for (int f = 0; f < folderCount; ++f) {
        const QString folder = root.filePath(QStringLiteral("watched/%1").arg(f));
        QDir().mkpath(folder);
        folders.append(folder);
        for (int i = 0; i < filesPerFolder; ++i)
            write(folder + QStringLiteral("/file-%1.txt").arg(i), QByteArray());
        records.append(QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                                   {"path", folder},
                                   {"enabled", true},
                                   {"rules", QJsonArray()},
                                   {"matchAll", true},
                                   {"caseSensitive", false},
                                   {"delayProcessing", true},
                                   {"newShelfPerFile", false},
                                   {"includeSubfolders", false},
                                   {"isScreenshotFolder", false}});
    }
    write(data + QStringLiteral("/watched.json"), QJsonDocument(records).toJson());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PONDRY_DATA_DIR"), data);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("PONDRY_ALERT_LOG"), root.filePath(QStringLiteral("alerts.jsonl")));
    QProcess pondry;
    pondry.setProcessEnvironment(env);
    const QString program = qEnvironmentVariableIsEmpty("PONDRY_BENCH_EXECUTABLE")
                                ? QStringLiteral(PONDRY_EXECUTABLE)
                                : qEnvironmentVariable("PONDRY_BENCH_EXECUTABLE");
    pondry.start(program, {});
    if (!pondry.waitForStarted()) {
        std::fprintf(stderr, "pondry did not start\n");
        return 1;
    }
    const QString name = QStringLiteral("org.pondry.Pondry");
    for (int i = 0; i < 150 && !QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value(); ++i)
        wait(100);
    for (int i = 0; i < 100 && !trayItem; ++i)
        wait(100);
    if (!trayItem)
        std::printf("The program registered no tray item\n");
    // Let the first listings and the launch settle.
    wait(3000);

    const qint64 pid = pondry.processId();
    // No tick is asked for at idle: the clipboard history waits for the X server's notice of a new
    // clipboard owner, the folder monitor for inotify's; the target is under 0.1 a second.
    measure(pid, 30, "From 3 s after launch", true);
    wait(5000);
    measure(pid, idleSeconds, "Idle, 35 s after the launch's work", false);

    // Another program busy beside the watched folders (a home folder around ~/Downloads sees
    // files come and go): nothing of it concerns the watchers.
    const QString beside = root.filePath(QStringLiteral("watched/beside-%1.tmp"));
    QTimer busy;
    int made = 0;
    QObject::connect(&busy, &QTimer::timeout, [&] {
        write(beside.arg(made), "x");
        QFile::remove(beside.arg(made - 1));
        ++made;
    });
    busy.start(500);
    measure(pid, 10, "While files come and go beside the watched folders, twice a second", false);
    busy.stop();
    QFile::remove(beside.arg(made - 1));

    const QString dropped = folders.at(folderCount / 2) + QStringLiteral("/dropped.txt");
    const QString url = QUrl::fromLocalFile(dropped).toString();
    QElapsedTimer clock;
    clock.start();
    write(dropped, "new");
    while (!shelved(data + QStringLiteral("/shelves.json"), url) && clock.elapsed() < 20'000)
        wait(20);
    if (clock.elapsed() >= 20'000)
        std::printf("The dropped file did not reach a shelf within 20 s\n");
    else
        std::printf("A dropped file was on a shelf after %lld ms (a tick 1000 ms after the change, then settle "
                    "3000 ms looked at every 500 ms, and the 500 ms save of \"shelves.json\")\n",
                    static_cast<long long>(clock.elapsed()));

    QProcess quit;
    quit.setProcessEnvironment(env);
    quit.start(program, {QStringLiteral("--quit")});
    quit.waitForFinished(30000);
    pondry.waitForFinished(15000);
    return 0;
}
