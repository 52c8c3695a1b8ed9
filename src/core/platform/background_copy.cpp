#include "background_copy.h"

#include "file_copy.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>

#include <memory>

namespace corvena {

QCoro::Task<std::optional<QString>> copyInBackground(QString source, QString target,
                                                     std::function<void(int)> progress) {
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    QFuture<std::optional<QString>> future = promise->future();
    // The watcher lives on this thread, so progress is told here and never after the wait.
    QFutureWatcher<std::optional<QString>> watcher;
    if (progress)
        QObject::connect(&watcher, &QFutureWatcherBase::progressValueChanged, &watcher,
                         [progress](int percent) { progress(percent); });
    watcher.setFuture(future);
    promise->setProgressRange(0, 100);
    promise->start();
    // Qt's own pool: it waits for its work when the application ends.
    QThreadPool::globalInstance()->start([promise, source, target] {
        QString why;
        const bool copied =
            copyReplacing(source, target, &why, [&promise](qint64 done, qint64 total) {
                promise->setProgressValue(total > 0 ? int(done * 100 / total) : 100);
            });
        promise->addResult(copied ? std::nullopt
                                  : std::optional<QString>(
                                        why.isEmpty() ? QStringLiteral("the copy failed") : why));
        promise->finish();
    });
    co_return co_await future;
}

} // namespace corvena
