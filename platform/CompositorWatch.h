#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

namespace pondry {

// Whether a compositing manager runs: the owner of `_NET_WM_CM_S<screen>`, followed through
// XFixes selection events, so a compositor started or stopped later is noticed. Translucent
// corners and fades need one; without it windows draw square corners and show at once.
class CompositorWatch final : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    // Made on first use, on the GUI thread; false for ever off X11.
    static CompositorWatch &shared();

    bool isCompositing() const { return m_compositing; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

Q_SIGNALS:
    void compositingChanged(bool compositing);

private:
    CompositorWatch();
    void refresh();

    bool m_compositing = false;
    quint32 m_selection = 0;
    int m_xfixesEvent = -1;
};

} // namespace pondry
