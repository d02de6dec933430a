#pragma once

#include <functional>

namespace pondry {

// The system-wide drag monitor: detects drags and fires the shelf triggers (shake, held key,
// screen edge) once started.
class DragMonitorInterface
{
public:
    virtual ~DragMonitorInterface() = default;
    // Called on the GUI thread when a drag starts (true) and when it ends (false).
    virtual void setOnDragStateChange(std::function<void(bool dragging)> handler) = 0;
    virtual void start() = 0;
    // A fresh shake detector, with no samples, for the given sensitivity.
    virtual void replaceShakeDetector(double sensitivity) = 0;
};

} // namespace pondry
