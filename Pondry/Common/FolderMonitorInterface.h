#pragma once

namespace pondry {

// The watched-folder engine.
class FolderMonitorInterface
{
public:
    virtual ~FolderMonitorInterface() = default;
    // Resolves every watched folder again and starts watching them.
    virtual void restart() = 0;
};

} // namespace pondry
