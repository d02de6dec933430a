#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace pondry {

// A modal question or notice. The first button is the default one. Every text is shown as
// plain text: file names and other outside text in it never turn into markup.
struct Alert
{
    enum class Style { informational, warning };

    QString message;
    QString informativeText;
    QStringList buttons;
    Style style = Style::informational;
    // The whole text behind a shortened informative text, selectable under the box's details.
    QString detailedText;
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
    // Shows the alert and returns at once; `done` gets the chosen button's index (as run()
    // counts it) when the alert is answered. The program keeps answering other programs and
    // later starts while it shows, which a nested event loop would not do safely. Presenters
    // that answer on their own answer here before returning.
    virtual void show(const Alert &alert, std::function<void(int answer)> done);
    // Takes away an alert that show() put on screen and that no longer holds, as if it were
    // closed without a choice: its `done` gets the cancelling answer. The alert is known by its
    // texts; one no longer on screen (or never shown, with presenters that answer on their own)
    // is left alone.
    virtual void withdraw(const Alert &alert) { (void)alert; }

    // Message boxes; in builds with the test hooks, the recording presenter when
    // PONDRY_ALERT_LOG names a file.
    static AlertPresenter &shared();
    // Replaces the shared presenter (tests); pass nullptr to return to the default.
    static void setShared(std::unique_ptr<AlertPresenter> presenter);

    // A completion for work that ends after its menu or window is gone: a failure shows as a
    // warning with `message` and, below it, the error (or what `details` makes of it).
    static std::function<void(const QString &error)> warnOnFailure(
        const QString &message, std::function<QString(const QString &error)> details = {});
};

} // namespace pondry
