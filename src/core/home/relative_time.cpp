/*
 * Turns a stored time and the current one into a short age, showing only the largest whole unit
 * that fits.
 */
#include "relative_time.h"

#include <QDateTime>

namespace corvena {

QString relativeTime(const QString& isoTime, qint64 nowMicros) {
    const QDateTime then = QDateTime::fromString(isoTime, Qt::ISODateWithMs);
    if (!then.isValid())
        return QString();
    const qint64 elapsedMs = nowMicros / 1000 - then.toMSecsSinceEpoch();
    // Whole units, rounded toward zero.
    const qint64 minutes = elapsedMs / 60'000;
    const qint64 hours = elapsedMs / 3'600'000;
    const qint64 days = elapsedMs / 86'400'000;
    if (minutes < 1)
        return QStringLiteral("just now");
    if (minutes < 60)
        return QStringLiteral("%1m ago").arg(minutes);
    // Days take over at 24 hours: 23 h 59 min is still "23h ago", and 47 h is "1d ago".
    if (hours > 23)
        return QStringLiteral("%1d ago").arg(days);
    return QStringLiteral("%1h ago").arg(hours);
}

} // namespace corvena
