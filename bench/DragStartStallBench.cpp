// The longest stall of the GUI thread at the start of a drag. The drag monitor asks a source
// without a type list for its types when the drag starts; a monitor that waited for the answer
// stalled the GUI thread for as long as the source took, up to the whole time-out for a source
// that does not answer. A 1 ms heartbeat on the GUI thread measures the longest gap while the
// monitor samples the first half second of each drag: first of drags from our drag helper, a
// Qt program, moved by xdotool as a person's would be, then of drags held by a silent source.
// The target is one frame: under 16 ms.
// Run under an X server with a window manager: DISPLAY=:99 build/bench/bench_drag_start_stall

#include "Common/AppModel.h"
#include "Triggers/DragMonitor.h"
#include "Triggers/X11DragSensor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs xdotool while the event loop keeps turning: a blocking wait would be a stall of our own.
void xdotool(const QStringList &arguments)
{
    QProcess process;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    process.start(QStringLiteral("xdotool"), arguments);
    if (process.state() != QProcess::NotRunning)
        loop.exec();
}

xcb_atom_t intern(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return atom;
}

// A source that takes the drag selection and never answers what it is asked (a program busy or
// hung at the moment its drag starts): the case the question's time-out is for.
struct SilentSource
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    SilentSource()
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_set_selection_owner(c, window, intern(c, "XdndSelection"), XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    ~SilentSource() { xcb_disconnect(c); }
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QTemporaryDir data;
    const QString file = data.filePath(QStringLiteral("note.txt"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    out.write("x");
    out.close();

    pondry::AppModel model(data.filePath(QStringLiteral("data")));
    pondry::X11DragSensor sensor;
    QElapsedTimer clock;
    clock.start();
    pondry::DragMonitor::Environment env;
    env.sensor = &sensor;
    env.now = [&clock] { return double(clock.nsecsElapsed()) / 1e9; };
    pondry::DragMonitor monitor(model, env);
    monitor.start();

    // The heartbeat: the longest gap between two of its ticks is the longest stall.
    QElapsedTimer beat;
    qint64 longestGapNs = 0;
    bool measuring = false;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        if (measuring)
            longestGapNs = std::max(longestGapNs, beat.nsecsElapsed());
        beat.restart();
    });
    beat.start();
    heartbeat.start();

    constexpr int drags = 10;
    double worst = 0;
    double total = 0;
    int counted = 0;
    for (int i = 0; i < drags; ++i) {
        QProcess helper;
        helper.start(QStringLiteral(PONDRY_DRAG_HELPER), {file});
        if (!helper.waitForReadyRead(10000)) {
            std::printf("the drag helper did not start\n");
            return 1;
        }
        runFor(300);
        const quint64 before = sensor.changeCount();
        xdotool({"mouseup", "1"});
        xdotool({"mousemove", "350", "350", "mousedown", "1"});
        longestGapNs = 0;
        measuring = true;
        beat.restart();
        for (int step = 0; step < 6; ++step) {
            xdotool({"mousemove_relative", "--", "20", "10"});
            runFor(10);
        }
        runFor(500);
        measuring = false;
        const bool started = sensor.changeCount() > before;
        xdotool({"mouseup", "1"});
        runFor(200);
        helper.kill();
        helper.waitForFinished(5000);
        const double stallMs = double(longestGapNs) / 1e6 - 1;
        std::printf("drag %2d: %s, longest GUI-thread stall %.1f ms\n", i + 1, started ? "started" : "NOT seen",
                    stallMs);
        if (!started)
            continue;
        worst = std::max(worst, stallMs);
        total += stallMs;
        ++counted;
    }
    if (counted == 0)
        return 1;

    // The same sampling while a silent source holds the drag.
    double silentWorst = 0;
    for (int i = 0; i < drags; ++i) {
        xdotool({"mousemove", "350", "350", "mousedown", "1"});
        runFor(50);
        longestGapNs = 0;
        measuring = true;
        beat.restart();
        {
            SilentSource source;
            runFor(500);
        }
        measuring = false;
        xdotool({"mouseup", "1"});
        runFor(100);
        silentWorst = std::max(silentWorst, double(longestGapNs) / 1e6 - 1);
    }
    std::printf("longest GUI-thread stall while a silent source holds the drag: %.1f ms worst over %d drags\n",
                silentWorst, drags);
    std::printf("longest GUI-thread stall at a drag start from a Qt source: %.1f ms worst, %.1f ms mean over %d drags "
                "(target under 16 ms; was up to 100 ms)\n",
                worst, total / counted, counted);
    return 0;
}
