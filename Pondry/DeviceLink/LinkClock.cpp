/*
 * Provides the real clock, in UTC and with one-shot Qt timers, as one shared instance.
 */
#include "Pondry/DeviceLink/LinkClock.h"

#include <QTimer>

namespace pondry {

namespace {

class SystemLinkClock final : public LinkClock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    void after(std::chrono::milliseconds delay, QObject *context, std::function<void()> fn) override
    {
        QTimer::singleShot(delay, context, std::move(fn));
    }
};

} // namespace

LinkClock &LinkClock::system()
{
    // Built on first use; callers get a reference and never own it.
    static SystemLinkClock clock;
    return clock;
}

} // namespace pondry
