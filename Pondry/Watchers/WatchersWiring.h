#pragma once

#include <functional>

class QWidget;

namespace pondry {

class AppModel;
struct ShellServices;

namespace WatchersWiring {

// Makes the clipboard history, the folder monitor and the screenshot controller, hands them to the shell and registers
// their settings panes. They live as long as the application object and write their stores
// when it quits. Returns the builder of the screenshot setup assistant's window content.
std::function<QWidget *()> install(ShellServices &services, AppModel &model);

} // namespace WatchersWiring

} // namespace pondry
