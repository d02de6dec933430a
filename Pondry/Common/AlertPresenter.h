#pragma once

#include <QString>
#include <QStringList>

#include <memory>

namespace pondry {

// A modal question or notice. The first button is the default one.
struct Alert
{
    enum class Style { informational, warning };

    QString message;
    QString informativeText;
    QStringList buttons;
    Style style = Style::informational;
};

// Shows alerts. The program's alerts go through the shared presenter so that tests can answer
// them instead of a person.
class AlertPresenter
{
public:
    virtual ~AlertPresenter() = default;
    // Runs the alert to its end and returns the index of the chosen button; a window closed
    // without choosing counts as the last button (the cancelling one).
    virtual int run(const Alert &alert) = 0;

    // Message boxes, or, when PONDRY_ALERT_LOG names a file, the recording presenter.
    static AlertPresenter &shared();
    // Replaces the shared presenter (tests); pass nullptr to return to the default.
    static void setShared(std::unique_ptr<AlertPresenter> presenter);
};

} // namespace pondry
