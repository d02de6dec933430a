#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace pondry::ActionWorkers {

// The threads that copy, pack, capture and run scripts. Separate from the global pool because
// a task may wait minutes on a process (an interactive capture, a long script), and several of
// those must not starve the thumbnailer and the stores.
QThreadPool *pool();

// Runs `work` on one of those threads; the future carries its result. Continue on the GUI thread
// with `future.then(context, ...)`.
template <class Work>
auto run(Work &&work)
{
    return QtConcurrent::run(pool(), std::forward<Work>(work));
}

} // namespace pondry::ActionWorkers
