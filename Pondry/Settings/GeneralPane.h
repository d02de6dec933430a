#pragma once

#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsForm.h"

namespace pondry {

// How Pondry presents itself: login start, the tray item, taskbar entries, shelf colours and
// shelf names. The shell's settings observer carries out what reaches outside the settings.
class GeneralPane : public SettingsForm
{
    Q_OBJECT

public:
    explicit GeneralPane(const SettingsEnvironment &environment, QWidget *parent = nullptr);

    // Turning taskbar entries on asks first; turning them off does not.
    void setShowInDock(bool shown);

private:
    SettingsEnvironment m_environment;
};

} // namespace pondry
