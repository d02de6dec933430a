#pragma once

#include "actions/ScreenshotTool.h"
#include "storage/Scheduler.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace pondry {

class AlertPresenter;
class AppModel;
class FolderMonitor;
class ScreenshotController;

struct ScreenshotMonitoringSetupEnvironment
{
    // Paces the test's listings; a timer scheduler on the assistant when null.
    std::shared_ptr<Scheduler> scheduler;
    // Asks for a folder, starting at the given one; nothing when cancelled. A file dialog when
    // not set.
    std::function<std::optional<QString>(const QString &start)> chooseFolder;
    // Starts a program without waiting for it; false when it could not start.
    std::function<bool(const QString &program, const QStringList &arguments)> startDetached;
    // The capture program of "Capture Now"; the first one installed when not set.
    std::optional<std::optional<ScreenshotTool>> tool;
    // The folder offered first; the desktop's screenshot folder when empty.
    QString folder;
};

// The assistant that turns on the watching of the folder the desktop saves its screenshots to:
// an introduction, choosing the folder, an optional test that waits for a new screenshot there,
// and a closing step. It keeps its state while its window is closed and shown again.
class ScreenshotMonitoringSetup : public QWidget
{
    Q_OBJECT

public:
    enum class Step { intro, access, test, done };
    using Environment = ScreenshotMonitoringSetupEnvironment;

    static constexpr int passMs = 500;
    static constexpr int maximumPasses = 60;

    ScreenshotMonitoringSetup(AppModel &model, ScreenshotController &controller, FolderMonitor &monitor,
                              AlertPresenter &alerts, Environment environment = {}, QWidget *parent = nullptr);
    ~ScreenshotMonitoringSetup() override;

    Step step() const { return m_step; }
    const QString &folder() const { return m_folder; }
    const std::optional<QByteArray> &bookmark() const { return m_bookmark; }
    const QString &problem() const { return m_problem; }
    bool isWaiting() const { return m_waiting; }

    // "Set Up": offers to take the folder over from the watched folders, then asks for access.
    void beginSetup();
    // "Pick Another…".
    void pickAnotherFolder();
    // "Skip for Now".
    void skipAccess();
    // "Continue": the folder must exist and be readable.
    void confirmFolder();
    // "Capture Now" (true), "I Took One" and "Try Again" (false).
    void startTest(bool capture);
    // "Skip the Test": also ends a test that is waiting.
    void skipTest();
    // Stores the folder, turns watching on and shows the last step.
    void finish();
    // "Done".
    void closeWindow();
    // Stops a waiting test without a finding or an alert.
    void cancelTest();

signals:
    void stepChanged(Step step);
    void waitingChanged(bool waiting);

protected:
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setStep(Step step);
    void setWaiting(bool waiting);
    void setProblem(const QString &problem);
    void schedulePass();
    void pass();
    void refresh();
    QWidget *page(const QString &symbol, const QString &title, QLabel *text, QWidget *body, QWidget *buttons);

    AppModel &m_model;
    ScreenshotController &m_controller;
    FolderMonitor &m_monitor;
    AlertPresenter &m_alerts;
    Environment m_environment;

    Step m_step = Step::intro;
    QString m_folder;
    std::optional<QByteArray> m_bookmark;
    QString m_problem;
    bool m_waiting = false;
    // The test in progress: its baseline, its passes, and its next listing.
    QSet<QString> m_baseline;
    int m_passes = 0;
    quint64 m_testGeneration = 0;
    std::optional<Scheduler::TaskId> m_nextPass;

    QStackedWidget *m_pages = nullptr;
    QLabel *m_folderLabel = nullptr;
    QLabel *m_problemLabel = nullptr;
    QWidget *m_problemRow = nullptr;
    QWidget *m_waitingRow = nullptr;
    QPushButton *m_captureNow = nullptr;
    QPushButton *m_tookOne = nullptr;
    QLabel *m_doneText = nullptr;
};

} // namespace pondry
