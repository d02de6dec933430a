#pragma once

#include "Common/SettingsState.h"

#include <QHash>

#include <functional>

class QWidget;

namespace pondry {

// The panes that other subsystems contribute to the settings window, by section. The window
// asks for a section's pane whenever it shows it; a section without a builder shows the
// window's own pane.
class SettingsPaneRegistry
{
public:
    using Builder = std::function<QWidget *()>;

    static SettingsPaneRegistry &shared();

    // Replaces any builder stored for the section.
    void setBuilder(SettingsSection section, Builder builder);
    Builder builder(SettingsSection section) const;
    bool contains(SettingsSection section) const { return m_builders.contains(section); }
    void clear() { m_builders.clear(); }

private:
    QHash<SettingsSection, Builder> m_builders;
};

} // namespace pondry
