/*
 * Keeps the one presenter alerts go through, created on first use and replaceable, and builds
 * show() and the failure warning on top of it. A presenter has to supply only run(); the show()
 * here blocks until run() returns, then passes on the answer.
 */
#include "Common/AlertPresenter.h"

#include "Common/MessageBoxAlertPresenter.h"
#ifdef PONDRY_TEST_HOOKS
#include "Common/RecordingAlertPresenter.h"
#endif

#include <QCoreApplication>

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

std::function<void(const QString &error)> AlertPresenter::warnOnFailure(
    const QString &message, std::function<QString(const QString &error)> details)
{
    // The closure owns its texts and looks up shared() only when a failure arrives, so it uses
    // whichever presenter is set by then.
    return [message, details = std::move(details)](const QString &error) {
        // An empty error means the work succeeded.
        if (error.isEmpty())
            return;
        Alert alert;
        alert.style = Alert::Style::warning;
        alert.message = message;
        alert.informativeText = details ? details(error) : error;
        alert.buttons = {QCoreApplication::translate("pondry::AlertPresenter", "OK")};
        shared().show(alert, {});
    };
}

AlertPresenter &AlertPresenter::shared()
{
    auto &presenter = slot();
    if (!presenter) {
#ifdef PONDRY_TEST_HOOKS
        // Only test builds have this: it answers every alert, an upload's consent included.
        const QString log = qEnvironmentVariable("PONDRY_ALERT_LOG");
        if (!log.isEmpty())
            presenter = std::make_unique<RecordingAlertPresenter>(log, qEnvironmentVariable("PONDRY_ALERT_ANSWERS"),
                                                                  !qEnvironmentVariableIsEmpty("PONDRY_ALERT_KEEP_OPEN"));
#endif
        if (!presenter)
            presenter = std::make_unique<MessageBoxAlertPresenter>();
    }
    return *presenter;
}

// Destroys the previous presenter, so references obtained from shared() earlier dangle. After
// nullptr the next shared() call creates the default again.
void AlertPresenter::setShared(std::unique_ptr<AlertPresenter> presenter)
{
    slot() = std::move(presenter);
}

} // namespace pondry
