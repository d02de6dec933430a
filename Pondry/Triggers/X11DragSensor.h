#pragma once

#include "Triggers/DragSensor.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>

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
    QElapsedTimer m_askedAt;
    struct TargetsConnection;
    std::unique_ptr<TargetsConnection> m_targets;
};

} // namespace pondry
