#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

#include <optional>

namespace pondry {

// What the drag monitor reads of the display: the X11 stand-ins in the program, scripted
// samples in tests. GUI thread.
class DragSensor : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The buttons and modifiers as one pointer query reports them.
    struct PointerState
    {
        bool leftButtonDown = false;
        // X11 modifier bits: ShiftMask, ControlMask, Mod1Mask (Alt), Mod4Mask (Super).
        quint32 modifiers = 0;
    };

    // Starts listening for presses; false when the display offers no way to see them.
    virtual bool start() = 0;
    // Moves each time a program takes ownership of the drag selection.
    virtual quint64 changeCount() const = 0;
    // Whether the current drag offers content shelves take; nothing when the source does not
    // say (then the drop decides). No while a source asked has not answered yet: the monitor
    // asks again at its next sample.
    virtual std::optional<bool> offersAcceptedType() = 0;
    virtual PointerState pointer() = 0;
    // In Qt's global coordinates.
    virtual QPoint position() = 0;
    // The WM_CLASS instance and class names of the active window, empty when unknown.
    virtual QStringList frontApplication() = 0;

Q_SIGNALS:
    // The left button went down anywhere on the display.
    void leftPressed();
};

} // namespace pondry
