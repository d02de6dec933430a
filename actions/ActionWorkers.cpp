#include "actions/ActionWorkers.h"

namespace pondry::ActionWorkers {

QThreadPool *pool()
{
    // Never destroyed: a pool's destructor waits for its tasks, and quitting must not wait for
    // a script or a capture the user left open.
    static QThreadPool *const workers = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(32);
        p->setObjectName(QStringLiteral("pondry-actions"));
        return p;
    }();
    return workers;
}

} // namespace pondry::ActionWorkers
