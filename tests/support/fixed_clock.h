#pragma once

#include "platform/clock.h"

namespace corvena::test {

// A clock that stands still until a test moves it.
class FixedClock final : public Clock {
public:
    explicit FixedClock(qint64 micros = 1714557600000000)
        : m_micros(micros) {}

    qint64 nowMicros() const override { return m_micros; }
    void advance(qint64 micros) { m_micros += micros; }

private:
    qint64 m_micros;
};

} // namespace corvena::test
