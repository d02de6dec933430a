#pragma once

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace pondry {

class AppModel;

// The content of the "About Pondry" window: who we are and which version this is, with
// copying the version, feedback, the update check and the diagnostic-log switch.
class AboutView : public QWidget
{
    Q_OBJECT

public:
    explicit AboutView(AppModel &model, QWidget *parent = nullptr);

    // The build number of this build, "1" when it carries none.
    static QString buildNumber();
    // "Version <version> (<build>)".
    QString versionLine() const;

    // Puts "Pondry <version>" on the clipboard, nothing else.
    void copyVersion();

    // What the two outward buttons do; the program's own unless a test replaces them.
    std::function<void()> sendFeedback;
    std::function<void()> checkForUpdates;

    QCheckBox *logCheckBox() const { return m_log; }

private:
    void syncFromSettings();

    AppModel &m_model;
    QLabel *m_version = nullptr;
    QCheckBox *m_log = nullptr;
};

} // namespace pondry
