#include "Triggers/DragMonitor.h"

#include "Common/AppModel.h"
#include "Common/DiagnosticLog.h"
#include "Triggers/DragSensor.h"

namespace pondry {

namespace {

// X11 modifier state bits.
constexpr quint32 shiftMask = 1u << 0;
constexpr quint32 controlMask = 1u << 2;
constexpr quint32 mod1Mask = 1u << 3; // Alt
constexpr quint32 mod4Mask = 1u << 6; // Super

} // namespace

DragMonitor::DragMonitor(AppModel &model, Environment environment, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_env(std::move(environment))
    , m_detector(model.settings().shakeSensitivity)
{
    // A child, so that tools and benchmarks can find it.
    m_sampler.setParent(this);
    m_sampler.setInterval(sampleIntervalMs);
    m_sampler.setTimerType(Qt::PreciseTimer);
    connect(&m_sampler, &QTimer::timeout, this, &DragMonitor::sample);
}

DragMonitor::~DragMonitor() = default;

void DragMonitor::setOnDragStateChange(std::function<void(bool dragging)> handler)
{
    m_onDragStateChange = std::move(handler);
}

void DragMonitor::start()
{
    if (m_started || !m_env.sensor)
        return;
    m_started = true;
    connect(m_env.sensor, &DragSensor::leftPressed, this, &DragMonitor::mouseDown);
    if (!m_env.sensor->start())
        DiagnosticLog::log(QStringLiteral("drag monitor: the display reports no global button presses; shelf "
                                          "triggers work only in X11 programs"),
                           QStringLiteral("activation"));
}

void DragMonitor::replaceShakeDetector(double sensitivity)
{
    m_detector = ShakeDetector(sensitivity);
}

void DragMonitor::restart()
{
    if (isSampling())
        return;
    endDrag();
    DiagnosticLog::log(QStringLiteral("drag monitor restarted"), QStringLiteral("activation"));
}

quint32 DragMonitor::holdMask(int modifierKey)
{
    switch (AppSettings::ModifierKey(modifierKey)) {
    case AppSettings::ModifierKey::option:
        return mod1Mask;
    case AppSettings::ModifierKey::control:
        return controlMask;
    case AppSettings::ModifierKey::command:
        return mod4Mask;
    case AppSettings::ModifierKey::shift:
        return shiftMask;
    }
    return 0;
}

void DragMonitor::mouseDown()
{
    if (!m_env.sensor)
        return;
    // A second press while the first is held (another button's release is not a new drag)
    // keeps the change count of the first.
    if (!isSampling())
        m_downChangeCount = m_env.sensor->changeCount();
    m_detector.reset();
    m_firedThisDrag = false;
    const AppSettings &settings = m_model.settings();
    if (settings.edgeTriggerEnabled)
        m_edge = EdgeTrigger(settings.edgeTriggerEdge, edgeDwell, edgeTolerance);
    else
        m_edge.reset();
    m_sampler.start();
}

void DragMonitor::sample()
{
    DragSensor *sensor = m_env.sensor;
    if (!sensor)
        return;
    const DragSensor::PointerState pointer = sensor->pointer();
    if (!pointer.leftButtonDown) {
        endDrag();
        return;
    }
    if (!m_isDragging) {
        if (sensor->changeCount() == m_downChangeCount)
            return;
        // A source that names its types and offers nothing shelves take is not a drag for us; one
        // that does not say is, and the drop decides.
        if (sensor->offersAcceptedType() == std::optional<bool>(false))
            return;
        m_isDragging = true;
        if (m_onDragStateChange)
            m_onDragStateChange(true);
    }
    if (m_firedThisDrag || frontApplicationIgnored())
        return;

    const AppSettings &settings = m_model.settings();
    checkHoldKey(pointer.modifiers);
    if (m_firedThisDrag)
        return;

    const QPoint position = sensor->position();
    const double now = m_env.now ? m_env.now() : 0.0;
    if (settings.shakeEnabled && m_detector.feed(QPointF(position), now)) {
        fire(std::nullopt);
        return;
    }
    if (!m_edge)
        return;
    const QList<QRect> screens = m_env.screens ? m_env.screens() : QList<QRect>();
    for (const QRect &screen : screens) {
        if (!screen.contains(position))
            continue;
        // QRect::right() is the last pixel column: the edge is reached on it.
        if (m_edge->update(position.x(), screen.left(), screen.right(), now))
            fire(m_edge->edge() == EdgeTrigger::Edge::left ? DockEdge::left : DockEdge::right);
        return;
    }
}

void DragMonitor::checkHoldKey(quint32 modifiers)
{
    const AppSettings &settings = m_model.settings();
    if (!settings.modifierActivation || m_firedThisDrag)
        return;
    if (modifiers & holdMask(int(settings.modifierKey)))
        fire(std::nullopt);
}

void DragMonitor::fire(std::optional<DockEdge> edge)
{
    m_firedThisDrag = true;
    if (!m_env.openShelf)
        return;
    // Read again: the shelf goes where the pointer is now.
    const QUuid id = m_env.openShelf(m_env.sensor->position());
    if (edge && !id.isNull() && m_env.dockAndExpand)
        m_env.dockAndExpand(id, *edge);
}

void DragMonitor::endDrag()
{
    m_sampler.stop();
    if (m_isDragging) {
        m_isDragging = false;
        if (m_onDragStateChange)
            m_onDragStateChange(false);
    }
}

bool DragMonitor::frontApplicationIgnored() const
{
    const QStringList &ignored = m_model.settings().ignoredApps;
    if (ignored.isEmpty() || !m_env.sensor)
        return false;
    // The settings keep the class name as the application list shows it; the instance name is
    // what some programs are known by, and both are compared without regard to case.
    for (const QString &name : m_env.sensor->frontApplication()) {
        if (!name.isEmpty() && ignored.contains(name, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace pondry
