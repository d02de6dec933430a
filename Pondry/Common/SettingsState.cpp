#include "Common/SettingsState.h"

namespace pondry {

SettingsState &SettingsState::shared()
{
    static SettingsState state;
    return state;
}

void SettingsState::setSection(SettingsSection section)
{
    if (section == m_section)
        return;
    m_section = section;
    Q_EMIT sectionChanged(section);
}

} // namespace pondry
