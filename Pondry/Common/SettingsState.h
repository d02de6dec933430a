#pragma once

#include <QObject>

namespace pondry {

// The panes of the settings window.
enum class SettingsSection { general, links, actions, keyboard, screenshots, monitoring, services, devices,
                             clipboard, advanced };

// Which pane the settings window shows. A caller that wants a particular pane sets the section
// before presenting the window.
class SettingsState : public QObject
{
    Q_OBJECT

public:
    static SettingsState &shared();

    SettingsSection section() const { return m_section; }
    void setSection(SettingsSection section);

Q_SIGNALS:
    void sectionChanged(SettingsSection section);

private:
    SettingsSection m_section = SettingsSection::general;
};

} // namespace pondry
