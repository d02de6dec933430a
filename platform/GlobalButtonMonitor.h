#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPoint>

#include <optional>

namespace pondry {

// Mouse-button presses anywhere on the display, whichever program they go to: XInput2 raw
// button events selected on the root window. The pointer position is read when the press
// arrives. Shared by every part of Pondry that watches outside clicks or drags.
class GlobalButtonMonitor final : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    // Made on first use, on the GUI thread.
    static GlobalButtonMonitor &shared();

    // Starts listening; later calls do nothing. False when the display offers no XInput 2.2
    // (then only presses on Pondry's own windows are seen, through Qt).
    bool start();
    bool isRunning() const { return m_opcode >= 0; }

    // Whether a mouse button is held anywhere on the display now; nothing off X11.
    static std::optional<bool> buttonsHeld();

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

Q_SIGNALS:
    // `position` in Qt's global coordinates; `button` as X numbers it (1 left, 2 middle,
    // 3 right). Wheel steps are not presses and are not reported.
    void pressed(const QPoint &position, int button);

private:
    GlobalButtonMonitor();

    int m_opcode = -1;
};

} // namespace pondry
