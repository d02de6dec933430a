#pragma once

namespace pondry {

class AppModel;
struct ShellServices;

namespace DevicesWiring {

// Makes the device link (this computer's certificate and key, the TLS transport with discovery,
// the engine and the adapter), hands the adapter to the shell and registers the Devices pane.
// The link lives as long as the application object.
void install(ShellServices &services, AppModel &model);

} // namespace DevicesWiring

} // namespace pondry
