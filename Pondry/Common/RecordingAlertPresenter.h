#pragma once

#include "Common/AlertPresenter.h"

#include <QList>
#include <QString>

namespace pondry {

// For runs without a person in front of the screen (end-to-end tests): every alert is appended
// to a file as one JSON line {"message", "informativeText", "buttons", "answer"} and answered
// with its default button, or with the button named in PONDRY_ALERT_ANSWERS
// ("message=button;message=button"). With `keepOpen` (PONDRY_ALERT_KEEP_OPEN), an alert shown
// without waiting is recorded with no answer and stays "on screen" until it is withdrawn, as a
// box nobody answers does.
class RecordingAlertPresenter : public AlertPresenter
{
public:
    RecordingAlertPresenter(const QString &logPath, const QString &answers, bool keepOpen = false);
    int run(const Alert &alert) override;
    void show(const Alert &alert, std::function<void(int answer)> done) override;
    void withdraw(const Alert &alert) override;

private:
    void record(const Alert &alert, const QString &answer);

    QString m_logPath;
    QString m_answers;
    bool m_keepOpen = false;
    struct Open
    {
        Alert alert;
        std::function<void(int answer)> done;
    };
    QList<Open> m_open;
};

} // namespace pondry
