// Work that waits (on the network, on a service) runs off a window's thread
// the one way both desktop programs do it: on Qt's thread pool, its result
// handed to Done on Context's thread once it ends, so the window stays drawn
// meanwhile. Work runs on another thread: it may not touch a widget or a
// database connection of the window (take copies of what it needs). Done runs
// only while Context lives; a window gone before the work ends gets nothing.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>

#include <type_traits>
#include <utility>

namespace BackgroundWork {

template <typename TWork, typename TDone>
void Run(QObject* Context, TWork&& Work, TDone&& Done) {
    using TResult = std::invoke_result_t<std::decay_t<TWork>>;
    auto* watcher = new QFutureWatcher<TResult>(Context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, Context,
                     [watcher, done = std::forward<TDone>(Done)]() mutable {
                         watcher->deleteLater();
                         if constexpr (std::is_void_v<TResult>)
                             done();
                         else
                             done(watcher->result());
                     });
    watcher->setFuture(QtConcurrent::run(std::forward<TWork>(Work)));
}

}  // namespace BackgroundWork
