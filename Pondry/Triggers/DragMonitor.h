#pragma once

#include "Common/DragMonitorInterface.h"
#include "model/DockEdge.h"
#include "model/EdgeTrigger.h"
#include "model/ShakeDetector.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <optional>

namespace pondry {

class AppModel;
class DragSensor;

// Watches every press of the left button, recognises when it has become a drag of content
// shelves take, and during that drag opens one new shelf at the pointer when the user shakes
// it, holds the chosen modifier or rests it at the chosen screen edge. Presses arrive as
// events, so nothing runs between them; a 1/60 s sampler runs only while the button is down.
// GUI thread.
class DragMonitor final : public QObject, public DragMonitorInterface
{
    Q_OBJECT

public:
    struct Environment
    {
        DragSensor *sensor = nullptr;
        // Opens a new empty shelf at a point in Qt's global coordinates.
        std::function<QUuid(const QPoint &at)> openShelf;
        // Docks the shelf to the edge and expands it again, when it has a window.
        std::function<void(const QUuid &shelfID, DockEdge edge)> dockAndExpand;
        // Screen geometries in Qt's global coordinates, in the screens' order.
        std::function<QList<QRect>()> screens;
        // A monotonic clock in seconds.
        std::function<double()> now;
    };

    static constexpr int sampleIntervalMs = 16;
    static constexpr double edgeDwell = 0.3;
    static constexpr double edgeTolerance = 2.0;

    DragMonitor(AppModel &model, Environment environment, QObject *parent = nullptr);
    ~DragMonitor() override;

    void setOnDragStateChange(std::function<void(bool dragging)> handler) override;
    void start() override;
    void replaceShakeDetector(double sensitivity) override;
    // After a display change: forgets the state of a press, unless one is in progress.
    void restart();

    // The start of a press and one sampler tick; the sensor and the timer call them, tests
    // call them with scripted sensor answers.
    void mouseDown();
    void sample();

    bool isSampling() const { return m_sampler.isActive(); }
    bool isDragging() const { return m_isDragging; }
    bool firedThisDrag() const { return m_firedThisDrag; }

    // The X11 modifier bit the hold-a-key trigger waits for.
    static quint32 holdMask(int modifierKey);

private:
    void endDrag();
    void checkHoldKey(quint32 modifiers);
    void fire(std::optional<DockEdge> edge);
    bool frontApplicationIgnored() const;

    AppModel &m_model;
    Environment m_env;
    std::function<void(bool)> m_onDragStateChange;
    ShakeDetector m_detector;
    quint64 m_downChangeCount = 0;
    bool m_isDragging = false;
    bool m_firedThisDrag = false;
    bool m_started = false;
    QTimer m_sampler;
    std::optional<EdgeTrigger> m_edge;
};

} // namespace pondry
