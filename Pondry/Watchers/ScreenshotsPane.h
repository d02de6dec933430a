#pragma once

#include "Settings/SettingsForm.h"
#include "model/KeyboardAction.h"

#include <QHash>

class QLabel;
class QLineEdit;
class QCheckBox;

namespace pondry {

class AlertPresenter;
class ScreenshotController;
class ShortcutRecorder;
struct ShellServices;

// The Screenshots settings pane: Pondry's own capture commands with their shortcuts, where
// captures are saved and on which shelf they land, the file options, and the watching of the
// folder the desktop saves its screenshots to, with the way into its setup assistant. No
// control is disabled by another: the options stay editable while capturing is off.
class ScreenshotsPane : public SettingsForm
{
    Q_OBJECT

public:
    ScreenshotsPane(AppModel &model, ScreenshotController &controller, ShellServices &services,
                    AlertPresenter &alerts, QWidget *parent = nullptr);

    ShortcutRecorder *recorder(KeyboardAction action) const { return m_recorders.value(action); }
    // The paths shown, with a leading home folder as "~".
    QString saveFolderText() const;
    QString watchingText() const;

    // The switch of the desktop's screenshots: turning it on before any folder was set up
    // opens the setup assistant instead of storing the change.
    void setMonitoring(bool on);
    // Asks, then restores the screenshot defaults when confirmed.
    void confirmRestoreDefaults();

private:
    void presentSetup();

    ScreenshotController &m_controller;
    ShellServices &m_services;
    AlertPresenter &m_alerts;
    QHash<KeyboardAction, ShortcutRecorder *> m_recorders;
    QLabel *m_saveFolder = nullptr;
    QLabel *m_watching = nullptr;
    QLineEdit *m_prefix = nullptr;
    QCheckBox *m_monitoring = nullptr;
};

} // namespace pondry
