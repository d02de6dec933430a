#pragma once

namespace pondry {

class AppModel;
struct ShellServices;

namespace WatchersWiring {

// Makes the clipboard history, the folder monitor and the screenshot controller, hands them to the shell and registers
// their settings panes. They live as long as the application object and write their stores
// when it quits.
void install(ShellServices &services, AppModel &model);

} // namespace WatchersWiring

} // namespace pondry
