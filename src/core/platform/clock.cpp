/*
 * Reads the system time in microseconds and formats such instants as local time.
 */
#include "clock.h"

#include <QDateTime>

#include <chrono>

namespace corvena {

QString Clock::localIsoNow() const {
    return localIso(nowMicros());
}

QString Clock::localIso(qint64 microsSinceEpoch) {
    // Floor division so instants before the epoch keep a positive fraction.
    qint64 millis = microsSinceEpoch / 1000;
    qint64 micros = microsSinceEpoch % 1000000;
    // Division in C++ rounds towards zero. For -1 the fraction becomes 999999 and millis goes from
    // 0 to -1, so the seconds shown belong to the previous second.
    if (micros < 0) {
        micros += 1000000;
        if (microsSinceEpoch % 1000 != 0)
            --millis;
    }
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(millis, Qt::LocalTime);
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.")) +
           QStringLiteral("%1").arg(micros, 6, 10, QLatin1Char('0'));
}

qint64 SystemClock::nowMicros() const {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace corvena
