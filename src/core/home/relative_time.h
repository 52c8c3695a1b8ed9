#pragma once

#include <QString>
#include <QtGlobal>

namespace corvena {

// How long ago an ISO 8601 time was, as the project list says it: "just now", "{m}m ago",
// "{h}h ago", "{d}d ago"; "" when the text does not parse. Times later than now are "just now".
QString relativeTime(const QString& isoTime, qint64 nowMicros);

} // namespace corvena
