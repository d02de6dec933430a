#pragma once

#include "monitoring/WatchedFolder.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QListWidget;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace pondry {

class AlertPresenter;
class FolderMonitor;

// A path as the panes show it: a leading home folder becomes "~". Only a whole leading
// component counts, so "/home/al" does not shorten "/home/alice/x".
QString abbreviatedPath(const QString &path, const QString &home);

// The editor of one watched folder: its switch, rules and options. Every change is one
// assignment of the monitor's list.
class FolderDetail : public QWidget
{
    Q_OBJECT

public:
    FolderDetail(FolderMonitor &monitor, const QUuid &id, QWidget *parent = nullptr);

    const QUuid &id() const { return m_id; }
    // Shows the record as the monitor holds it now; rule rows are rebuilt only when the rules'
    // shape changed, so a field being typed in keeps its focus.
    void refresh();

private:
    const WatchedFolder *record() const;
    void edit(const std::function<void(WatchedFolder &)> &change);
    void editRule(const QUuid &ruleID, const std::function<void(FolderRule &)> &change);
    void rebuildRules(const WatchedFolder &folder);
    QWidget *ruleRow(const FolderRule &rule);

    FolderMonitor &m_monitor;
    QUuid m_id;
    QCheckBox *m_enabled = nullptr;
    QLabel *m_path = nullptr;
    QLabel *m_noRules = nullptr;
    QComboBox *m_match = nullptr;
    QVBoxLayout *m_rules = nullptr;
    QCheckBox *m_caseSensitive = nullptr;
    QCheckBox *m_delay = nullptr;
    QCheckBox *m_perFile = nullptr;
    QCheckBox *m_subfolders = nullptr;
    QLabel *m_subfolderWarning = nullptr;
    QList<QPair<QUuid, FolderRule::Criterion>> m_shownRules;
};

// The Watched Folders settings pane: the list of watched folders with their state, adding and
// removing, and the selected folder's editor.
class FolderMonitoringPane : public QWidget
{
    Q_OBJECT

public:
    // Asks for a folder; an empty path when cancelled.
    using FolderChooser = std::function<QString(bool screenshot)>;

    FolderMonitoringPane(FolderMonitor &monitor, AlertPresenter &alerts, FolderChooser chooser = {},
                         QWidget *parent = nullptr);

    std::optional<QUuid> selected() const { return m_selected; }
    void add(bool screenshot);
    void removeSelected();

    static QString chooseFolder(QWidget *parent, bool screenshot);

private:
    void showFolders();
    void showDetail();

    FolderMonitor &m_monitor;
    AlertPresenter &m_alerts;
    FolderChooser m_chooser;
    std::optional<QUuid> m_selected;
    QListWidget *m_list = nullptr;
    QLabel *m_empty = nullptr;
    QToolButton *m_remove = nullptr;
    QStackedWidget *m_right = nullptr;
    QLabel *m_placeholder = nullptr;
    FolderDetail *m_detail = nullptr;
};

} // namespace pondry
