#pragma once

#include <QWidget>

#include <functional>

namespace pondry {

class AppModel;
class ServiceRegistry;
struct ShellServices;

namespace SettingsWiring {

// Adds the Keyboard pane and the Actions section to the panes the shell registers at launch,
// and returns the builder of the settings window's content. The Actions section is the Actions
// pane with what `belowActions` builds under it (the scripts list), replacing the built-in pane.
// With a registry, the Services section is its pane.
std::function<QWidget *()> install(ShellServices &services, AppModel &model,
                                   std::function<QWidget *()> belowActions = {}, ServiceRegistry *registry = nullptr);

} // namespace SettingsWiring

} // namespace pondry
