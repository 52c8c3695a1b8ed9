/*
 * Checks the wording of an age. Each row gives an age in seconds, which is subtracted from a fixed
 * now in microseconds, written as text by Clock::localIso and read back by relativeTime. Text that
 * is not a time must give an empty string.
 */
#include "home/relative_time.h"
#include "platform/clock.h"

#include <QTest>

using namespace corvena;

class TstRelativeTime : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sayHowLongAgo_data() {
        QTest::addColumn<qint64>("agoSeconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("59 s") << qint64(59) << "just now";
        // A negative age puts the time an hour after now, which reads as the smallest age, not as
        // a negative count.
        QTest::newRow("later than now") << qint64(-3600) << "just now";
        QTest::newRow("1 min") << qint64(60) << "1m ago";
        QTest::newRow("59 min 59 s") << qint64(59 * 60 + 59) << "59m ago";
        // Units are cut, not rounded: 5400 s is 1.5 hours and reads 1h.
        QTest::newRow("90 min") << qint64(90 * 60) << "1h ago";
        QTest::newRow("23 h 59 min") << qint64(23 * 3600 + 59 * 60) << "23h ago";
        QTest::newRow("24 h") << qint64(24 * 3600) << "1d ago";
        QTest::newRow("50 h") << qint64(50 * 3600) << "2d ago";
    }
    void sayHowLongAgo() {
        QFETCH(qint64, agoSeconds);
        const qint64 now = 1'760'000'000'000'000;
        QTEST(relativeTime(Clock::localIso(now - agoSeconds * 1'000'000), now), "text");
    }

    void unreadableTimeSaysNothing_data() {
        QTest::addColumn<QString>("updatedAt");
        QTest::newRow("empty") << "";
        QTest::newRow("not a date") << "yesterday";
    }
    void unreadableTimeSaysNothing() {
        QFETCH(QString, updatedAt);
        QCOMPARE(relativeTime(updatedAt, 1'760'000'000'000'000), QString());
    }
};

QTEST_GUILESS_MAIN(TstRelativeTime)
#include "tst_relative_time.moc"
