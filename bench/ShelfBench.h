// What the shelf benchmarks share: alerts answered at once, shelf windows that open without
// animation, and a meter of how long the GUI thread goes without turning its event loop.
#pragma once

#include "Common/AlertPresenter.h"
#include "Shelves/ShelfCoordinator.h"
#include "Shelves/ShelfWindowController.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

namespace pondry::bench {

class SilentAlerts final : public AlertPresenter
{
public:
    int run(const Alert &) override { return 0; }
};

inline ShelfCoordinator::Environment shelfEnvironment(ScreenProvider &screens, AlertPresenter &alerts)
{
    ShelfCoordinator::Environment env;
    env.screens = &screens;
    env.alerts = &alerts;
    env.makeWindow = [](const QUuid &id, ShelfCoordinator &coordinator) {
        ShelfWindowController::Environment w;
        w.animationMs = 0;
        return std::make_unique<ShelfWindowController>(id, coordinator, w);
    };
    return env;
}

// The longest gap between turns of the event loop until `done` says so or `limitMs` passes,
// measured with a timer that asks to run every millisecond.
inline double longestStall(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 worst = 0;
    QEventLoop loop;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
        if (done() || clock.elapsed() > limitMs)
            loop.quit();
    });
    beat.start();
    loop.exec();
    return worst / 1e6;
}

// The same over a window of `ms`.
inline double longestStall(int ms)
{
    return longestStall([] { return false; }, ms);
}

} // namespace pondry::bench
