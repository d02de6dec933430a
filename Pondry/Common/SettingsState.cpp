#include "Common/SettingsState.h"

#include <array>
#include <utility>

namespace pondry {

namespace SettingsSections {

namespace {

struct Entry
{
    SettingsSection section;
    const char *title;
    const char *symbol;
};

constexpr std::array<Entry, 13> entries{{
    {SettingsSection::general, "General", "gearshape"},
    {SettingsSection::shelf, "Shelf", "square.stack"},
    {SettingsSection::activation, "Shelf Triggers", "hand.draw"},
    {SettingsSection::adding, "Adding Files", "tray.and.arrow.down"},
    {SettingsSection::actions, "Actions", "bolt"},
    {SettingsSection::keyboard, "Keyboard", "keyboard"},
    {SettingsSection::screenshots, "Screenshots", "camera.viewfinder"},
    {SettingsSection::monitoring, "Watched Folders", "folder.badge.gearshape"},
    {SettingsSection::services, "Services", "cloud"},
    {SettingsSection::links, "Links", "link"},
    {SettingsSection::devices, "My Devices", "laptopcomputer.and.arrow.down"},
    {SettingsSection::clipboard, "Clipboard History", "doc.on.clipboard"},
    {SettingsSection::advanced, "Advanced", "wrench.and.screwdriver"},
}};

const Entry &entry(SettingsSection section)
{
    for (const Entry &e : entries) {
        if (e.section == section)
            return e;
    }
    return entries.front();
}

} // namespace

const std::vector<SettingsSection> &allCases()
{
    static const std::vector<SettingsSection> cases = [] {
        std::vector<SettingsSection> out;
        for (const Entry &e : entries)
            out.push_back(e.section);
        return out;
    }();
    return cases;
}

QString title(SettingsSection section)
{
    return QString::fromLatin1(entry(section).title);
}

QString symbol(SettingsSection section)
{
    return QString::fromLatin1(entry(section).symbol);
}

std::optional<SettingsSection> fromTitle(const QString &text)
{
    for (const Entry &e : entries) {
        if (text == QLatin1String(e.title))
            return e.section;
    }
    return std::nullopt;
}

} // namespace SettingsSections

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
