// The drag monitor's cost on a real X server: how often it wakes while no button is down (it
// should not at all), and the share of one core it uses while a press is sampled at 60 Hz.
// Run under an X server: DISPLAY=:99 build/bench/bench_drag_monitor

#include "Common/AppModel.h"
#include "Triggers/DragMonitor.h"
#include "Triggers/X11DragSensor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long contextSwitches()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void xdotool(const QStringList &arguments)
{
    QProcess::execute(QStringLiteral("xdotool"), arguments);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QTemporaryDir data;
    pondry::AppModel model(data.path());
    pondry::X11DragSensor sensor;
    QElapsedTimer clock;
    clock.start();
    pondry::DragMonitor::Environment env;
    env.sensor = &sensor;
    env.now = [&clock] { return double(clock.nsecsElapsed()) / 1e9; };
    pondry::DragMonitor monitor(model, env);
    int samples = 0;
    // Counted through the sampler's own signal, as the monitor sees it.
    QTimer *sampler = monitor.findChild<QTimer *>();
    if (sampler)
        QObject::connect(sampler, &QTimer::timeout, [&samples] { ++samples; });
    monitor.start();

    constexpr int seconds = 3;
    const long switchesBefore = contextSwitches();
    const double idleBefore = cpuSeconds();
    runFor(seconds * 1000);
    std::printf("idle, %d s: %d sampler ticks, %ld context switches, %.2f ms CPU\n", seconds, samples,
                contextSwitches() - switchesBefore, (cpuSeconds() - idleBefore) * 1000);

    xdotool({"mousemove", "400", "400", "mousedown", "1"});
    runFor(200);
    samples = 0;
    const double before = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(seconds * 1000);
    const double used = cpuSeconds() - before;
    const double share = used / (double(wall.nsecsElapsed()) / 1e9) * 100;
    xdotool({"mouseup", "1"});
    runFor(200);
    std::printf("button down, %d s: %d sampler ticks, %.2f ms CPU, %.2f %% of one core (target under 2 %%)\n",
                seconds, samples, used * 1000, share);
    std::printf("after the release: sampling %s\n", monitor.isSampling() ? "still running" : "stopped");
    return 0;
}
