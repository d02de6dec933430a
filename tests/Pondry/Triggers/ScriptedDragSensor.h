#pragma once

#include "Triggers/DragSensor.h"

#include <QStringList>

namespace pondry::test {

// A drag sensor whose answers the test sets between samples.
class ScriptedDragSensor final : public DragSensor
{
public:
    bool start() override { return true; }
    quint64 changeCount() const override { return count; }
    std::optional<bool> offersAcceptedType() override { return accepted; }
    PointerState pointer() override { return {buttonDown, modifiers}; }
    QPoint position() override { return at; }
    QStringList frontApplication() override { return front; }

    // A press: the button goes down and the global listener reports it.
    void press()
    {
        buttonDown = true;
        Q_EMIT leftPressed();
    }
    // What a source does when the drag begins: it takes the drag selection.
    void beginDrag() { ++count; }

    quint64 count = 0;
    std::optional<bool> accepted = true;
    bool buttonDown = false;
    quint32 modifiers = 0;
    QPoint at{500, 400};
    QStringList front;
};

} // namespace pondry::test
