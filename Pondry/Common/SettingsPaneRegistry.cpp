#include "Common/SettingsPaneRegistry.h"

namespace pondry {

SettingsPaneRegistry &SettingsPaneRegistry::shared()
{
    static SettingsPaneRegistry registry;
    return registry;
}

void SettingsPaneRegistry::setBuilder(SettingsSection section, Builder builder)
{
    m_builders.insert(section, std::move(builder));
}

SettingsPaneRegistry::Builder SettingsPaneRegistry::builder(SettingsSection section) const
{
    return m_builders.value(section);
}

} // namespace pondry
