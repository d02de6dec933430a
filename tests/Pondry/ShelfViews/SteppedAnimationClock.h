#pragma once

#include <QAnimationDriver>
#include <QCoreApplication>

namespace pondry::test {

// Drives every Qt animation of the test from a clock the test moves, so an ease can be stopped
// half-way and looked at without waiting on real time.
class SteppedAnimationClock final : public QAnimationDriver
{
public:
    SteppedAnimationClock() { install(); }
    ~SteppedAnimationClock() override { uninstall(); }

    // Starts what was started since the last step (animations start on the next turn of the
    // event loop, and the very first one in a process a turn after that, when the animation
    // timer starts this driver), then moves the clock on and lets every running animation take
    // its step.
    void step(qint64 ms)
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents();
        m_now += ms;
        advance();
    }
    qint64 elapsed() const override { return m_now; }

private:
    qint64 m_now = 0;
};

} // namespace pondry::test
