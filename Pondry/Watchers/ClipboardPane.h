#pragma once

#include "platform/ApplicationCatalog.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace pondry {

class AppModel;
class ClipboardHistory;

// The Clipboard History settings pane: the history's switch, size and pause, its shelf and
// clearing, and the programs whose copies are never recorded (by window class).
class ClipboardPane : public QWidget
{
    Q_OBJECT

public:
    // Asks the user for a program; its window class, or nothing when cancelled.
    using ApplicationChooser = std::function<std::optional<QString>(const QList<ApplicationInfo> &known)>;

    ClipboardPane(AppModel &model, ClipboardHistory &history, ApplicationCatalog *applications,
                  ApplicationChooser chooser = {}, QWidget *parent = nullptr);

    // Picks from the known programs or takes a typed window class.
    static std::optional<QString> chooseApplication(QWidget *parent, const QList<ApplicationInfo> &known);

private:
    void refresh();
    void showIgnored();
    void addApplication();
    void setIgnored(const QStringList &classes);
    // The limit as the field now shows it; a limit that would drop entries only once confirmed.
    void limitEdited(int value);
    void commitLimit();
    void storeLimit(int value);

    AppModel &m_model;
    ClipboardHistory &m_history;
    ApplicationChooser m_chooser;
    QList<ApplicationInfo> m_known; // filled off the GUI thread
    QCheckBox *m_enabled = nullptr;
    QSpinBox *m_limit = nullptr;
    QCheckBox *m_paused = nullptr;
    QPushButton *m_show = nullptr;
    QPushButton *m_clear = nullptr;
    QLabel *m_count = nullptr;
    QVBoxLayout *m_ignoredRows = nullptr;
    QStringList m_shownIgnored;
    std::optional<int> m_pendingLimit;
};

} // namespace pondry
