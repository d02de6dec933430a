#pragma once

#include <QObject>

namespace pondry {

class SelectionOwnerWatch;

// Whether a compositing manager runs: the owner of `_NET_WM_CM_S<screen>`, followed as it changes,
// so a compositor started or stopped later is noticed. Translucent corners and fades need one;
// without it windows draw square corners and show at once.
class CompositorWatch final : public QObject
{
    Q_OBJECT

public:
    // Made on first use, on the GUI thread; false for ever off X11.
    static CompositorWatch &shared();

    bool isCompositing() const { return m_compositing; }

Q_SIGNALS:
    void compositingChanged(bool compositing);

private:
    CompositorWatch();
    void refresh();

    SelectionOwnerWatch *m_owner = nullptr;
    bool m_compositing = false;
};

} // namespace pondry
