#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QThread>

#include <utility>

namespace pondry {

// Hands a future's result to `done` on `context`'s thread: at once when it is ready already
// (an answer kept in memory), else from the event loop, and never once the context is gone.
template <class T, class Done>
void whenReady(QFuture<T> future, QObject *context, Done done)
{
    if (future.isFinished() && context->thread() == QThread::currentThread()) {
        done(future.result());
        return;
    }
    auto *watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)]() mutable {
        watcher->deleteLater();
        done(watcher->result());
    });
    watcher->setFuture(std::move(future));
}

} // namespace pondry
