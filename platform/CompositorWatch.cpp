/*
 * Mirrors ownership of the compositing manager selection in a flag and emits compositingChanged()
 * only when refresh() finds the flag out of date.
 */
#include "platform/CompositorWatch.h"
#include "platform/SelectionOwnerWatch.h"

#include <QCoreApplication>

namespace pondry {

CompositorWatch &CompositorWatch::shared()
{
    static auto *watch = new CompositorWatch;
    return *watch;
}

CompositorWatch::CompositorWatch()
    : QObject(QCoreApplication::instance())
    , m_owner(new SelectionOwnerWatch("_NET_WM_CM_S", this))
{
    // Connected before the first reading, so a change arriving after that reading is not missed.
    connect(m_owner, &SelectionOwnerWatch::ownerChanged, this, &CompositorWatch::refresh);
    refresh();
}

void CompositorWatch::refresh()
{
    const bool compositing = m_owner->isOwned();
    if (compositing != m_compositing) {
        m_compositing = compositing;
        Q_EMIT compositingChanged(compositing);
    }
}

} // namespace pondry
