#pragma once

#include "Common/SettingsState.h"
#include "Settings/SettingsEnvironment.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QListWidget;
class QScrollArea;

namespace pondry {

// The settings window's content: the sections in a sidebar and the selected section's pane in
// a scrolling area beside it. A section shows the pane registered for it, else its built-in
// pane, else a placeholder.
class SettingsView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int sidebarWidth = 190;
    static constexpr int paneMargin = 20;

    SettingsView(const SettingsEnvironment &environment, SettingsState &state, QWidget *parent = nullptr);

    QListWidget *sidebar() const { return m_sidebar; }
    QLabel *title() const { return m_title; }
    // The pane now shown.
    QWidget *pane() const { return m_pane; }
    bool showsPlaceholder() const;

    // The pane of a section that the window itself provides; none for the others.
    static QWidget *builtInPane(SettingsSection section, const SettingsEnvironment &environment);
    static QWidget *placeholder(SettingsSection section);

    // Builds the selected section's pane again.
    void rebuildDetail();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    class WheelGuard;

    void selectRow(SettingsSection section);
    void tintSidebar();

    SettingsEnvironment m_environment;
    SettingsState &m_state;
    QListWidget *m_sidebar = nullptr;
    QLabel *m_title = nullptr;
    QScrollArea *m_scroll = nullptr;
    QPointer<QWidget> m_pane;
};

} // namespace pondry
