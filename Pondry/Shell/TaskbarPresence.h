#pragma once

#include <QObject>

class QWidget;

namespace pondry {

// Whether Pondry's windows show in the taskbar (the "Dock icon" setting). Applied to every
// top-level window when it is shown and to the visible ones when the setting changes, through
// the window manager's skip-taskbar and skip-pager states (_NET_WM_STATE_SKIP_TASKBAR and
// _NET_WM_STATE_SKIP_PAGER). Nothing happens off X11.
class TaskbarPresence : public QObject
{
    Q_OBJECT

public:
    static TaskbarPresence &shared();

    void setShown(bool shown);
    bool isShown() const { return m_shown; }

    // Asks the window manager to list or skip this (mapped) window.
    void apply(QWidget *window) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_shown = true;
    bool m_installed = false;
};

} // namespace pondry
