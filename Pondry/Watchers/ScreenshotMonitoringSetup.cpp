/*
 * Walks the user through four stacked pages that end with screenshot watching turned on for one
 * folder. The buttons call the step methods, which change the step, the problem text or the
 * waiting flag, and refresh() then brings the widgets in line with those fields. The test compares
 * repeated listings of the folder with a baseline taken when it starts; passes are scheduled one
 * at a time, and a generation counter turns callbacks of an ended test into no-ops. The chosen
 * folder reaches the settings only in finish(), which then tells the ScreenshotController to take
 * it up.
 */
#include "Watchers/ScreenshotMonitoringSetup.h"

#include "Common/AlertPresenter.h"
#include "Common/AppModel.h"
#include "Common/SymbolIcon.h"
#include "Common/TextStyle.h"
#include "Watchers/FolderMonitor.h"
#include "Watchers/FolderMonitoringPane.h"
#include "Watchers/ScreenshotController.h"
#include "actions/Screenshot.h"
#include "model/FileBookmark.h"
#include "storage/TimerScheduler.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace pondry {

namespace {

// Serves both as the baseline and as each later look at the folder, so the two sets are
// comparable. It holds bare names: with a.png in the baseline and a.png and b.png found later,
// only b.png counts as new, while a file rewritten under its old name does not.
QSet<QString> listing(const QString &folder)
{
    // A folder that cannot be listed counts as empty.
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return QSet<QString>(names.cbegin(), names.cend());
}

QString lastComponent(const QString &folder)
{
    // Cleaning drops a trailing slash, which would otherwise leave an empty file name:
    // "/data/Shots/" gives "Shots". The root "/" still has no last component and is returned
    // whole.
    const QString name = QFileInfo(QDir::cleanPath(folder)).fileName();
    return name.isEmpty() ? folder : name;
}

// The default flag is how setStep() and keyPressEvent() find a page's main button, so a page
// should have at most one prominent button. The button has no parent until a layout inside a
// widget takes it in.
QPushButton *button(const QString &text, const QString &name, bool prominent = false)
{
    auto *made = new QPushButton(text);
    made->setObjectName(name);
    made->setAutoDefault(false);
    made->setDefault(prominent);
    return made;
}

} // namespace

// Fills in the parts of the environment that were left unset, then builds the pages. They must be
// added in the order of the Step enum, because refresh() uses the step's number as the page index.
ScreenshotMonitoringSetup::ScreenshotMonitoringSetup(AppModel &model, ScreenshotController &controller,
                                                     FolderMonitor &monitor, AlertPresenter &alerts,
                                                     Environment environment, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_controller(controller)
    , m_monitor(monitor)
    , m_alerts(alerts)
    , m_environment(std::move(environment))
{
    if (!m_environment.scheduler)
        m_environment.scheduler = std::make_shared<TimerScheduler>(this);
    if (!m_environment.chooseFolder) {
        m_environment.chooseFolder = [this](const QString &start) -> std::optional<QString> {
            QFileDialog dialog(window(), tr("Pick the folder your desktop saves screenshots to."), start);
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly);
            dialog.setLabelText(QFileDialog::Accept, tr("Choose Folder"));
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
                return std::nullopt;
            return dialog.selectedFiles().first();
        };
    }
    if (!m_environment.startDetached) {
        m_environment.startDetached = [](const QString &program, const QStringList &arguments) {
            return QProcess::startDetached(program, arguments);
        };
    }
    // The outer optional says whether the caller decided at all, the inner one whether there is a
    // capture program. From here on the outer one has a value, which startTest() relies on when it
    // dereferences it.
    if (!m_environment.tool)
        m_environment.tool = ScreenshotTool::firstInstalled();
    // beginSetup() compares this path with the watched folders' paths as plain text, so its
    // spelling matters.
    m_folder = m_environment.folder.isEmpty() ? ScreenshotController::systemScreenshotFolder()
                                              : QDir::cleanPath(m_environment.folder);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);

    // Introduction.
    {
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        QPushButton *setUp = button(tr("Set Up"), QStringLiteral("setUp"), true);
        connect(setUp, &QPushButton::clicked, this, &ScreenshotMonitoringSetup::beginSetup);
        buttons->addWidget(setUp);
        auto *row = new QWidget;
        row->setLayout(buttons);
        m_pages->addWidget(page(QStringLiteral("camera.viewfinder"), tr("System Screenshots"),
                                TextStyle::label(tr("Screenshots you take with the Print Screen key can pop up on a "
                                                    "shelf. Setup takes three quick steps."),
                                                 TextStyle::Style::body, TextStyle::Tone::secondary),
                                nullptr, row));
    }

    // Access.
    {
        auto *body = new QWidget;
        auto *bodyLayout = new QVBoxLayout(body);
        bodyLayout->setContentsMargins(0, 0, 0, 0);
        bodyLayout->setSpacing(10);
        auto *box = new QFrame;
        box->setFrameShape(QFrame::StyledPanel);
        auto *boxLayout = new QHBoxLayout(box);
        boxLayout->setContentsMargins(10, 8, 8, 8);
        boxLayout->addWidget(TextStyle::label(tr("Folder:"), TextStyle::Style::body, TextStyle::Tone::secondary));
        m_folderLabel = TextStyle::label({}, TextStyle::Style::body);
        m_folderLabel->setObjectName(QStringLiteral("folder"));
        // With the horizontal policy Ignored, the length of the path has no say in the layout, so
        // a long one cannot force the window wider. The tooltip set in refresh() gives the whole
        // path.
        m_folderLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        boxLayout->addWidget(m_folderLabel, 1);
        QPushButton *pick = button(tr("Pick Another…"), QStringLiteral("pickAnother"));
        connect(pick, &QPushButton::clicked, this, &ScreenshotMonitoringSetup::pickAnotherFolder);
        boxLayout->addWidget(pick);
        bodyLayout->addWidget(box);

        // Icon and text share one widget so that refresh() can show or hide them together.
        m_problemRow = new QWidget;
        auto *problemLayout = new QHBoxLayout(m_problemRow);
        problemLayout->setContentsMargins(0, 0, 0, 0);
        const QColor orange(0xE8, 0x8A, 0x1A);
        auto *warning = new QLabel;
        warning->setPixmap(SymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 16, orange,
                                              devicePixelRatioF()));
        problemLayout->addWidget(warning);
        m_problemLabel = TextStyle::label({}, TextStyle::Style::callout);
        m_problemLabel->setObjectName(QStringLiteral("problem"));
        QPalette tinted = m_problemLabel->palette();
        tinted.setColor(QPalette::WindowText, orange);
        m_problemLabel->setPalette(tinted);
        problemLayout->addWidget(m_problemLabel, 1);
        bodyLayout->addWidget(m_problemRow);

        auto *buttons = new QHBoxLayout;
        QPushButton *skip = button(tr("Skip for Now"), QStringLiteral("skipAccess"));
        connect(skip, &QPushButton::clicked, this, &ScreenshotMonitoringSetup::skipAccess);
        buttons->addWidget(skip);
        buttons->addStretch(1);
        QPushButton *next = button(tr("Continue"), QStringLiteral("continue"), true);
        connect(next, &QPushButton::clicked, this, &ScreenshotMonitoringSetup::confirmFolder);
        buttons->addWidget(next);
        auto *row = new QWidget;
        row->setLayout(buttons);
        m_pages->addWidget(page(QStringLiteral("folder.badge.plus"), tr("Where do your screenshots go?"),
                                TextStyle::label(tr("Pondry needs to read that folder. Unless you changed it, most "
                                                    "desktops save screenshots to Pictures/Screenshots in your home "
                                                    "folder."),
                                                 TextStyle::Style::body, TextStyle::Tone::secondary),
                                body, row));
    }

    // Test.
    {
        m_waitingRow = new QWidget;
        auto *waitingLayout = new QHBoxLayout(m_waitingRow);
        waitingLayout->setContentsMargins(0, 0, 0, 0);
        auto *spinner = new QProgressBar;
        // An empty range turns the bar into a busy indicator, as the test has no progress to
        // report.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(60, 8);
        waitingLayout->addWidget(spinner);
        waitingLayout->addWidget(
            TextStyle::label(tr("Waiting for a new screenshot…"), TextStyle::Style::body, TextStyle::Tone::secondary));
        waitingLayout->addStretch(1);

        auto *buttons = new QHBoxLayout;
        QPushButton *skip = button(tr("Skip the Test"), QStringLiteral("skipTest"));
        connect(skip, &QPushButton::clicked, this, &ScreenshotMonitoringSetup::skipTest);
        buttons->addWidget(skip);
        buttons->addStretch(1);
        // This button and the next are kept as members because refresh() disables them while a
        // test is waiting.
        m_captureNow = button(tr("Capture Now"), QStringLiteral("captureNow"));
        connect(m_captureNow, &QPushButton::clicked, this, [this] { startTest(true); });
        buttons->addWidget(m_captureNow);
        m_tookOne = button(tr("I Took One"), QStringLiteral("tookOne"));
        connect(m_tookOne, &QPushButton::clicked, this, [this] { startTest(false); });
        buttons->addWidget(m_tookOne);
        auto *row = new QWidget;
        row->setLayout(buttons);
        m_pages->addWidget(page(QStringLiteral("camera.shutter.button"), tr("Test It"),
                                TextStyle::label(tr("Press Print Screen and capture any area, or use the button "
                                                    "below. Pondry is watching the folder for the new file."),
                                                 TextStyle::Style::body, TextStyle::Tone::secondary),
                                m_waitingRow, row));
    }

    // Done.
    {
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        QPushButton *done = button(tr("Done"), QStringLiteral("done"), true);
        connect(done, &QPushButton::clicked, this, &ScreenshotMonitoringSetup::closeWindow);
        buttons->addWidget(done);
        auto *row = new QWidget;
        row->setLayout(buttons);
        m_doneText = TextStyle::label({}, TextStyle::Style::body, TextStyle::Tone::secondary);
        m_doneText->setObjectName(QStringLiteral("doneText"));
        m_pages->addWidget(page(QStringLiteral("checkmark.circle.fill"), tr("You're All Set"), m_doneText, nullptr, row));
    }
    // Fills the labels and hides the problem and waiting rows. It touches widgets of several
    // pages, so it can run only once all of them are built.
    refresh();
}

ScreenshotMonitoringSetup::~ScreenshotMonitoringSetup()
{
    // A scheduler handed in through the environment can outlive this widget, so the pending pass
    // is withdrawn from it. The child widgets still exist here, which the refresh() behind
    // setWaiting() needs.
    cancelTest();
}

// Lays out one page: icon, title and text on top, then the optional body, then the buttons. Only
// the body may be null; the layouts make the page the parent of what is passed in.
QWidget *ScreenshotMonitoringSetup::page(const QString &symbol, const QString &title, QLabel *text, QWidget *body,
                                         QWidget *buttons)
{
    auto *made = new QWidget;
    auto *layout = new QVBoxLayout(made);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    auto *header = new QHBoxLayout;
    header->setSpacing(14);
    auto *icon = new QLabel;
    icon->setPixmap(SymbolIcon::pixmap(symbol, 34, palette().color(QPalette::Highlight), devicePixelRatioF()));
    icon->setFixedSize(34, 34);
    header->addWidget(icon, 0, Qt::AlignTop);
    auto *words = new QVBoxLayout;
    words->setSpacing(4);
    words->addWidget(TextStyle::label(title, TextStyle::Style::title2, TextStyle::Tone::primary, true));
    text->setWordWrap(true);
    words->addWidget(text);
    header->addLayout(words, 1);
    layout->addLayout(header);
    if (body)
        layout->addWidget(body);
    // The stretch takes up the spare height, which keeps the buttons at the bottom whatever the
    // size of the body.
    layout->addStretch(1);
    layout->addWidget(buttons);
    return made;
}

// Derives what is shown from the fields alone, so it can be called after any change and in any
// state.
void ScreenshotMonitoringSetup::refresh()
{
    // Step::access is 1 and shows the second page added. A new step needs its page at the same
    // position.
    m_pages->setCurrentIndex(int(m_step));
    m_folderLabel->setText(abbreviatedPath(m_folder, QDir::homePath()));
    m_folderLabel->setToolTip(m_folder);
    m_problemLabel->setText(m_problem);
    m_problemRow->setVisible(!m_problem.isEmpty());
    m_waitingRow->setVisible(m_waiting);
    m_captureNow->setEnabled(!m_waiting);
    m_tookOne->setEnabled(!m_waiting);
    m_tookOne->setText(m_waiting ? tr("Waiting…") : tr("I Took One"));
    m_doneText->setText(tr("New screenshots in “%1” will appear in a shelf.").arg(lastComponent(m_folder)));
}

void ScreenshotMonitoringSetup::setStep(Step step)
{
    // Staying on the same step does nothing at all: no refresh, no change of focus and no signal.
    if (step == m_step)
        return;
    m_step = step;
    // Has to come before the search below, which looks at the current page and would otherwise
    // find the buttons of the step just left.
    refresh();
    // The focus goes to the step's prominent button, so that Return (or Space) takes it on
    // whichever key the desktop's buttons answer to.
    for (QPushButton *candidate : m_pages->currentWidget()->findChildren<QPushButton *>()) {
        if (candidate->isDefault())
            candidate->setFocus(Qt::OtherFocusReason);
    }
    emit stepChanged(step);
}

void ScreenshotMonitoringSetup::setWaiting(bool waiting)
{
    // Only real changes are signalled, which lets cancelTest() call this whether or not a test is
    // running.
    if (waiting == m_waiting)
        return;
    m_waiting = waiting;
    refresh();
    emit waitingChanged(waiting);
}

void ScreenshotMonitoringSetup::setProblem(const QString &problem)
{
    m_problem = problem;
    refresh();
}

// Leaves the introduction, unless the folder is already watched for other purposes and the user
// declines to give that up. An entry already marked as a screenshot folder is no conflict and
// raises no question.
void ScreenshotMonitoringSetup::beginSetup()
{
    const QList<WatchedFolder> &folders = m_monitor.folders();
    const auto found = std::find_if(folders.cbegin(), folders.cend(), [this](const WatchedFolder &f) {
        return f.path == m_folder && !f.isScreenshotFolder;
    });
    if (found != folders.cend()) {
        // A copy, because the alert runs before the entry is used again and the list it sits in
        // may have changed by then.
        const WatchedFolder taken = *found;
        Alert alert;
        alert.message = tr("Use this folder for system screenshots?");
        alert.informativeText = tr("“%1” is already one of your watched folders. Its rules will be dropped and it "
                                   "will only catch screenshots.")
                                    .arg(taken.displayName());
        alert.buttons = {tr("Switch"), tr("Cancel")};
        // The answer is the index of the button, so 0 is "Switch". Any other answer leaves both
        // the watched folders and the step as they were.
        if (m_alerts.run(alert) != 0)
            return;
        // The list is read again after the alert and the entry removed by its id, so changes made
        // while the question was open are not overwritten with an older list.
        QList<WatchedFolder> kept = m_monitor.folders();
        kept.removeIf([&taken](const WatchedFolder &f) { return f.id == taken.id; });
        m_monitor.setFolders(std::move(kept));
    }
    setStep(Step::access);
}

void ScreenshotMonitoringSetup::pickAnotherFolder()
{
    // The dialog starts at the current folder. Cancelling, or an empty path, keeps that folder and
    // any problem shown for it.
    const std::optional<QString> chosen = m_environment.chooseFolder(m_folder);
    if (!chosen || chosen->isEmpty())
        return;
    m_folder = QDir::cleanPath(*chosen);
    // A complaint about the previous folder does not apply to the new one. The refresh this causes
    // also updates the folder label.
    setProblem({});
}

// Goes on with the current folder but without the checks of confirmFolder(), and leaves the
// bookmark as it is.
void ScreenshotMonitoringSetup::skipAccess()
{
    setStep(Step::test);
}

void ScreenshotMonitoringSetup::confirmFolder()
{
    // The tests run from missing to unreadable, so the user is told the first reason that applies.
    // On a directory, read permission allows its names to be listed and execute permission allows
    // the files in it to be reached; both are required.
    const QFileInfo info(m_folder);
    if (!info.exists() || !info.isDir()) {
        setProblem(tr("That folder can't be found. Pick another one."));
        return;
    }
    // Watching a folder Pondry cannot list would never find anything.
    if (!info.isReadable() || !info.isExecutable()) {
        setProblem(tr("Pondry can't read that folder. Pick another one."));
        return;
    }
    // When no identity can be had for the folder, the bookmark is cleared instead of keeping one
    // taken earlier. That does not stop the setup.
    const std::optional<FileBookmark> identity = FileBookmark::ofPath(m_folder);
    m_bookmark = identity ? std::optional<QByteArray>(identity->toData()) : std::nullopt;
    // Set directly, since moving to the next step refreshes the page anyway.
    m_problem.clear();
    setStep(Step::test);
}

void ScreenshotMonitoringSetup::startTest(bool capture)
{
    // Ends a test still in progress, so its pending pass cannot count towards this one.
    cancelTest();
    setWaiting(true);
    // Must be taken before the capture program starts. A file written before the baseline would be
    // part of it and never be seen as new.
    m_baseline = listing(m_folder);
    m_passes = 0;
    // This tests the inner optional: without a capture program the test just waits for a
    // screenshot made some other way.
    if (capture && *m_environment.tool) {
        const ScreenshotTool &tool = **m_environment.tool;
        // The file is directed into the folder under test, because pass() looks nowhere else.
        const QString file = QDir(m_folder).filePath(
            Screenshot::fileName(QStringLiteral("Screenshot"), QDateTime::currentDateTime(), Screenshot::Format::png));
        // A tool that cannot start is not reported: the test waits as after "I Took One".
        m_environment.startDetached(tool.program, tool.arguments(Screenshot::Mode::area, false, file));
    }
    // The first look comes one interval later, not at once.
    schedulePass();
}

// Schedules a single look at the folder; pass() calls this again for as long as the test goes on.
// At most one pass is pending at a time, and its id is kept for cancelTest().
void ScreenshotMonitoringSetup::schedulePass()
{
    // The callback remembers the generation it was made for. If it was made in generation 3 and
    // the test is cancelled, the counter is 4 and the callback does nothing. The guarded pointer
    // is checked first, as the other conditions read members of the widget.
    const quint64 generation = m_testGeneration;
    QPointer<ScreenshotMonitoringSetup> self(this);
    m_nextPass = m_environment.scheduler->schedule(std::chrono::milliseconds(passMs), [self, generation] {
        if (self && self->m_testGeneration == generation && self->m_waiting)
            self->pass();
    });
}

void ScreenshotMonitoringSetup::pass()
{
    // This task has just run, so its id no longer stands for anything that could be cancelled.
    m_nextPass.reset();
    ++m_passes;
    const QDir dir(m_folder);
    for (const QString &name : listing(m_folder)) {
        // The file is judged by name only and not opened, so one still being written is enough to
        // pass the test. New files of other kinds are ignored and the wait goes on.
        if (!m_baseline.contains(name) && ScreenshotController::isScreenshotFile(dir.filePath(name))) {
            // Retires the test before anything is signalled, so that no callback made for it can
            // act any more.
            ++m_testGeneration;
            setWaiting(false);
            finish();
            return;
        }
    }
    // With 60 passes of 500 ms each the test lasts 30 seconds: pass 59 still schedules another,
    // pass 60 ends it. The alert below states that time in words, so the constants and the text
    // have to change together.
    if (m_passes < maximumPasses) {
        schedulePass();
        return;
    }
    ++m_testGeneration;
    setWaiting(false);
    Alert alert;
    alert.message = tr("No screenshot detected");
    alert.informativeText = tr("Nothing new showed up in “%1” for 30 seconds. Check that your desktop saves "
                               "screenshots there, then try again.")
                                .arg(lastComponent(m_folder));
    alert.buttons = {tr("Try Again"), tr("Skip the Test")};
    // Read after the counter was raised, so it marks the state in which the alert was put up.
    // Starting or cancelling a test before the answer comes raises it again and makes that answer
    // void.
    const quint64 generation = m_testGeneration;
    QPointer<ScreenshotMonitoringSetup> self(this);
    m_alerts.show(alert, [self, generation](int answer) {
        // The window was closed or another test began meanwhile.
        if (!self || self->m_testGeneration != generation || self->m_step != Step::test)
            return;
        // The index of "Try Again". It repeats the wait without starting the capture program; any
        // other answer completes the setup as skipTest() does.
        if (answer == 0)
            self->startTest(false);
        else
            self->finish();
    });
}

void ScreenshotMonitoringSetup::cancelTest()
{
    // Raising the counter also voids the answer of a "No screenshot detected" alert that is still
    // open, which has no scheduled task to cancel.
    ++m_testGeneration;
    if (m_nextPass) {
        m_environment.scheduler->cancel(*m_nextPass);
        m_nextPass.reset();
    }
    setWaiting(false);
}

void ScreenshotMonitoringSetup::skipTest()
{
    // Comes first so that no pass is left to call finish() a second time.
    cancelTest();
    finish();
}

void ScreenshotMonitoringSetup::finish()
{
    // Each edit is applied to a fresh copy of the current settings, so a change made in response
    // to the previous store is kept.
    const auto change = [this](const std::function<void(AppSettings &)> &edit) {
        AppSettings settings = m_model.settings();
        edit(settings);
        m_model.setSettings(settings);
    };
    change([this](AppSettings &s) { s.screenshotMonitorPath = m_folder; });
    change([this](AppSettings &s) { s.screenshotMonitorBookmark = m_bookmark; });
    // Watching is switched on last, so that whatever reacts to this change finds the folder and
    // its bookmark already stored.
    change([](AppSettings &s) { s.screenshotMonitoring = true; });
    // Also when watching was on already, so that a changed folder is taken up.
    m_controller.updateMonitoring();
    // For a folder named "Shots" the last page now says that new screenshots in “Shots” will
    // appear in a shelf.
    setStep(Step::done);
}

void ScreenshotMonitoringSetup::closeWindow()
{
    // The assistant is a widget inside some window, and it is that window which has to close. The
    // hide that follows reaches hideEvent().
    window()->close();
}

void ScreenshotMonitoringSetup::hideEvent(QHideEvent *event)
{
    // Closed, a test left running would finish or complain with no window to show it; a
    // minimized window (a spontaneous hide) may well be waiting for a screenshot.
    if (!event->spontaneous())
        cancelTest();
    // The steps and the chosen folder are left alone, so the assistant shows the same page when
    // its window comes back.
    QWidget::hideEvent(event);
}

void ScreenshotMonitoringSetup::keyPressEvent(QKeyEvent *event)
{
    // Return presses the step's prominent button, as in a dialog.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Only the current page is searched, as the hidden pages have default buttons of their
        // own. The test page has none, so there the key falls through to QWidget.
        for (QPushButton *candidate : m_pages->currentWidget()->findChildren<QPushButton *>()) {
            if (candidate->isDefault() && candidate->isEnabled()) {
                // Clicking may switch the page, so the search ends here and the key counts as
                // used.
                candidate->click();
                return;
            }
        }
    }
    QWidget::keyPressEvent(event);
}

} // namespace pondry
