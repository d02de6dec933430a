#pragma once

#include "Common/AlertPresenter.h"

#include <QString>

namespace pondry {

// For runs without a person in front of the screen (end-to-end tests): every alert is appended
// to a file as one JSON line {"message", "informativeText", "buttons", "answer"} and answered
// with its default button, or with the button named in PONDRY_ALERT_ANSWERS
// ("message=button;message=button").
class RecordingAlertPresenter : public AlertPresenter
{
public:
    RecordingAlertPresenter(const QString &logPath, const QString &answers);
    int run(const Alert &alert) override;

private:
    QString m_logPath;
    QString m_answers;
};

} // namespace pondry
