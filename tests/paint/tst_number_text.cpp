// Numbers on charts and stat cards as a viewer reads them, in the scene's language.
#include "paint/number_text.h"

#include <QTest>

using namespace corvena;

// Each row gives a language, a value and the exact text expected, so separators, spaces and unit
// words all count.
class TestNumberText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readable_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("en trillion") << "en" << 1e12 << "1 T";
        // English has no larger word here, so the number before T grows: 3.5e15 / 1e12 = 3,500.
        // The French row has P for the same value and shows 3,5.
        QTest::newRow("en past the largest word") << "en" << 3.5e15 << "3,500 T";
        QTest::newRow("en billions with a fraction") << "en" << 12345678901.5 << "12.3 B";
        QTest::newRow("en a million and a fifth") << "en" << 1.2e6 << "1.2 M";
        QTest::newRow("en just under a million") << "en" << 999999.0 << "999,999";
        // Rounding can lift a value into the next unit: 999999.7 rounds to 1,000,000 and reads 1
        // M, while 999999.0 above stays written out.
        QTest::newRow("en rounds up to a million") << "en" << 999999.7 << "1 M";
        QTest::newRow("en three decimals") << "en" << 1234.56789 << "1,234.568";
        // Three decimals would leave only 0.001, so a small value keeps three significant digits
        // instead.
        QTest::newRow("en small share") << "en" << 0.00123456 << "0.00123";
        QTest::newRow("en whole") << "en" << 37.0 << "37";
        QTest::newRow("en negative millions") << "en" << -2.5e6 << "-2.5 M";
        QTest::newRow("de trillion") << "de" << 1e12 << "1 Bio.";
        QTest::newRow("de past the largest word") << "de" << 3.5e15 << "3.500 Bio.";
        QTest::newRow("de billions with a fraction") << "de" << 12345678901.5 << "12,3 Mrd.";
        QTest::newRow("de three decimals") << "de" << 1234.56789 << "1.234,568";
        QTest::newRow("unknown language reads English") << "" << 1e12 << "1 T";
        QTest::newRow("fr in SI") << "fr" << 3.5e15 << "3,5 P";
    }
    void readable() {
        QFETCH(QString, language);
        QFETCH(double, value);
        QFETCH(QString, shown);
        QCOMPARE(readableNumber(value, numberLocale(language)), shown);
    }
};

// Only strings are compared, so the test runs without a display.
QTEST_GUILESS_MAIN(TestNumberText)
#include "tst_number_text.moc"
