#pragma once

namespace pondry {

// The drop zone over a display notch; inert on screens without one.
class NotchTargetInterface
{
public:
    virtual ~NotchTargetInterface() = default;
    virtual void update(bool dragging) = 0;
};

} // namespace pondry
