#pragma once

namespace pondry {

// The screenshot controller: Pondry's own captures and the watched screenshot folder.
class ScreenshotControllerInterface
{
public:
    enum class Mode { area, window, screen };

    virtual ~ScreenshotControllerInterface() = default;
    // Watches the screenshot folder while the screenshotMonitoring setting is on.
    virtual void updateMonitoring() = 0;
    virtual void capture(Mode mode) = 0;
};

} // namespace pondry
