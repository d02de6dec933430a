#include "Common/AlertPresenter.h"

#include "Common/MessageBoxAlertPresenter.h"
#ifdef PONDRY_TEST_HOOKS
#include "Common/RecordingAlertPresenter.h"
#endif

namespace pondry {

namespace {
std::unique_ptr<AlertPresenter> &slot()
{
    static std::unique_ptr<AlertPresenter> presenter;
    return presenter;
}
} // namespace

void AlertPresenter::show(const Alert &alert, std::function<void(int answer)> done)
{
    const int answer = run(alert);
    if (done)
        done(answer);
}

AlertPresenter &AlertPresenter::shared()
{
    auto &presenter = slot();
    if (!presenter) {
#ifdef PONDRY_TEST_HOOKS
        // Only test builds have this: it answers every alert, an upload's consent included.
        const QString log = qEnvironmentVariable("PONDRY_ALERT_LOG");
        if (!log.isEmpty())
            presenter = std::make_unique<RecordingAlertPresenter>(log, qEnvironmentVariable("PONDRY_ALERT_ANSWERS"));
#endif
        if (!presenter)
            presenter = std::make_unique<MessageBoxAlertPresenter>();
    }
    return *presenter;
}

void AlertPresenter::setShared(std::unique_ptr<AlertPresenter> presenter)
{
    slot() = std::move(presenter);
}

} // namespace pondry
