#pragma once

#include <QString>
#include <QtGlobal>

namespace corvena {

// The time seam: services ask it instead of the system clock so tests can pin time.
class Clock {
public:
    virtual ~Clock() = default;

    // Microseconds since the Unix epoch.
    virtual qint64 nowMicros() const = 0;

    // Local date and time in ISO 8601 form without zone offset, to the microsecond,
    // e.g. "2024-05-01T10:00:00.000000". Texts of this form sort chronologically.
    QString localIsoNow() const;

    static QString localIso(qint64 microsSinceEpoch);
};

class SystemClock final : public Clock {
public:
    qint64 nowMicros() const override;
};

} // namespace corvena
