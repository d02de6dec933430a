#pragma once

#include "Triggers/DragSensor.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QHash>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace pondry {

// The drag monitor's view of an X11 display: presses from the global button listener, the
// drag selection's owner changes through XFixes, the dragged types from the source's
// XdndTypeList or else from converting the selection to TARGETS, buttons and modifiers from a
// pointer query, the active window's WM_CLASS.
// Programs of a native Wayland session are invisible to all of these.
class X11DragSensor final : public DragSensor, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    // MIME types shelves take: file lists, links, text, images, PDF and RTF.
    static bool isAcceptedType(const QByteArray &mimeType);
    // How long a source may take to list its types when asked; the drag is not taken for one
    // of ours until it answers or this has passed.
    static constexpr int targetsTimeoutMs = 100;

    explicit X11DragSensor(QObject *parent = nullptr);
    ~X11DragSensor() override;

    // The monotonic clock, in milliseconds, that the time-out of an unanswered ask is read
    // from; tests hold it still to tell an ask that waits from one that does not.
    void setClock(std::function<qint64()> msNow) { m_clock = std::move(msNow); }

    bool start() override;
    quint64 changeCount() const override { return m_changeCount; }
    std::optional<bool> offersAcceptedType() override;
    PointerState pointer() override;
    QPoint position() override;
    QStringList frontApplication() override;
    // The name of the program a drag over one of our windows comes from: the class name of the
    // drag selection's owner, else of the active window; nothing when our own window is in
    // front or neither says.
    std::optional<QString> dragSourceApplication();
    // Whether a source asked for its types has neither answered nor run out of time yet.
    bool awaitingAnswer() const { return m_asking.has_value(); }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    quint32 atom(const char *name);
    // Asks the selection's owner for TARGETS, on a connection of our own, without waiting.
    bool askTargets();
    // The answer to the last request: nothing while it has not come; then the type names, or
    // nothing when the source refused.
    std::optional<std::optional<QList<QByteArray>>> targetsAnswer();

    quint64 m_changeCount = 0;
    int m_selectionNotify = -1;
    quint32 m_dragSelection = 0;
    // When the drag selection was last taken; 0 (now) until then.
    quint32 m_selectionTime = 0;
    QHash<QByteArray, quint32> m_atoms;
    // The answer for one drag, kept so a source is asked once per drag, not at every sample.
    std::optional<std::pair<quint64, std::optional<bool>>> m_offers;
    // The drag whose source has been asked for TARGETS and not answered yet, and since when.
    std::optional<quint64> m_asking;
    qint64 m_askedAt = 0;
    std::function<qint64()> m_clock;
    struct TargetsConnection;
    std::unique_ptr<TargetsConnection> m_targets;
};

} // namespace pondry
