#pragma once

namespace pondry {

// The device link's application side.
class DeviceSyncInterface
{
public:
    virtual ~DeviceSyncInterface() = default;
    // Starts the link with its stored pairings and the device name from the settings.
    virtual void configure() = 0;
};

} // namespace pondry
