#pragma once

#include "Shell/CommandLine.h"
#include "Common/RequestResult.h"

#include <QDBusConnection>

namespace pondry::BusClient {

// Hands the request to the running Pondry and waits for its answer.
RequestResult send(const QDBusConnection &bus, const LaunchRequest &request);

// Prints a result the way the command line shows it (the link, one file a line, or the error
// on standard error) and returns the exit status.
int report(const RequestResult &result);

} // namespace pondry::BusClient
