#pragma once

#include <QWidget>

#include <functional>

namespace pondry {

class AppModel;
struct ShellServices;

namespace SettingsWiring {

// Adds the Keyboard pane to the panes the shell registers at launch, and returns the builder
// of the settings window's content.
std::function<QWidget *()> install(ShellServices &services, AppModel &model);

} // namespace SettingsWiring

} // namespace pondry
