#include "Common/AlertPresenter.h"

#include "Common/MessageBoxAlertPresenter.h"
#include "Common/RecordingAlertPresenter.h"

namespace pondry {

namespace {
std::unique_ptr<AlertPresenter> &slot()
{
    static std::unique_ptr<AlertPresenter> presenter;
    return presenter;
}
} // namespace

AlertPresenter &AlertPresenter::shared()
{
    auto &presenter = slot();
    if (!presenter) {
        const QString log = qEnvironmentVariable("PONDRY_ALERT_LOG");
        if (!log.isEmpty())
            presenter = std::make_unique<RecordingAlertPresenter>(log, qEnvironmentVariable("PONDRY_ALERT_ANSWERS"));
        else
            presenter = std::make_unique<MessageBoxAlertPresenter>();
    }
    return *presenter;
}

void AlertPresenter::setShared(std::unique_ptr<AlertPresenter> presenter)
{
    slot() = std::move(presenter);
}

} // namespace pondry
