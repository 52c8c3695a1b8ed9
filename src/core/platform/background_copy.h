#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace corvena {

// copyReplacing on a worker thread, so that a large video never holds up the window. progress
// is told the percentage done, on the caller's thread, while the copy runs. The reason when
// the copy failed, none when the target is in place.
QCoro::Task<std::optional<QString>> copyInBackground(QString source, QString target,
                                                     std::function<void(int percent)> progress);

} // namespace corvena
