/*
 * Checks that service addresses come from the environment, with the built-in ones as the fallback,
 * and that local timestamps are fixed-width text that sorts by time. The address test hands
 * fromEnvironment its own QProcessEnvironment, so the variables of the running process play no
 * part. The time test compares Clock::localIso with QDateTime in the machine's own time zone, so
 * it holds wherever it runs, and then holds SystemClock against Qt's clock.
 */
#include "platform/build_settings.h"
#include "platform/clock.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTest>

using namespace corvena;

class TestPlatformSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void environmentOverridesTheBuildSettings() {
        const BuildSettings built = BuildSettings::fromEnvironment(QProcessEnvironment());
        QVERIFY(built.accountUrl.startsWith(QStringLiteral("http://127.0.0.1")));
        QVERIFY(!built.updateUrl.isEmpty() && !built.updateUrl.endsWith(QLatin1Char('/')));

        QProcessEnvironment environment;
        environment.insert(QStringLiteral("CORVENA_ACCOUNT_URL"),
                           QStringLiteral("https://acct.example"));
        environment.insert(QStringLiteral("CORVENA_UPDATE_URL"),
                           QStringLiteral("http://127.0.0.1:9/u/"));
        const BuildSettings overridden = BuildSettings::fromEnvironment(environment);
        QCOMPARE(overridden.accountUrl, QStringLiteral("https://acct.example"));
        QCOMPARE(overridden.updateUrl, QStringLiteral("http://127.0.0.1:9/u"));

        // Blank text counts as not set, so the built-in address comes back.
        environment.insert(QStringLiteral("CORVENA_UPDATE_URL"), QStringLiteral("  "));
        QCOMPARE(BuildSettings::fromEnvironment(environment).updateUrl, built.updateUrl);
    }

    void localIsoTimesHaveNoOffsetAndSortByTime() {
        const qint64 micros = 1714557600123456; // 2024-05-01T10:00:00.123456Z
        const QString text = Clock::localIso(micros);
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}$)"))
                     .match(text)
                     .hasMatch(),
                 qPrintable(text));
        QVERIFY(text.endsWith(QStringLiteral(".123456")));
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::LocalTime);
        QCOMPARE(text.left(19), local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));

        // Text order equals time order only while the fraction keeps six digits. The next check
        // compares 01.123456 with 01.123455, after the carry into the next second.
        QVERIFY(Clock::localIso(micros + 1) > text);
        QVERIFY(Clock::localIso(micros + 1000000) > Clock::localIso(micros + 999999));
        // One microsecond before the epoch belongs to the second before it, so the split must
        // round down. Rounding toward zero would leave a fraction of -1.
        QVERIFY(Clock::localIso(-1).endsWith(QStringLiteral(".999999")));

        SystemClock clock;
        const qint64 now = clock.nowMicros();
        QVERIFY(qAbs(now / 1000 - QDateTime::currentMSecsSinceEpoch()) < 5000);
    }
};

QTEST_GUILESS_MAIN(TestPlatformSettings)
#include "tst_platform_settings.moc"
