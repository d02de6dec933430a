#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace pondry {

// The sections of the settings window, in the sidebar's order.
enum class SettingsSection { general, shelf, activation, adding, actions, keyboard, screenshots, monitoring, services,
                             links, devices, clipboard, advanced };

namespace SettingsSections {

// Every section in sidebar order.
const std::vector<SettingsSection> &allCases();
// The section's title, which is also its raw value.
QString title(SettingsSection section);
// The symbol shown beside the title.
QString symbol(SettingsSection section);
// The section whose title this is exactly; nothing for any other text.
std::optional<SettingsSection> fromTitle(const QString &title);

} // namespace SettingsSections

// Which pane the settings window shows. A caller that wants a particular pane sets the section
// before presenting the window. Not saved: every run starts at General.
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
