// The texts every renderer hands to ffmpeg where the text itself is the contract: paths inside
// filter options, concat list lines, numbers as options read them and error tails.
#include "render/ffmpeg_arguments.h"

#include <QTest>

using namespace corvena;

class TestFfmpegArguments : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pathsReachTheFilterUnchanged_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("inFilter");
        // Two rounds of escaping, one for the option and one for the graph. A colon becomes \: and
        // then \\:, a backslash becomes two and then four, and a quote becomes \' and then \\\'.
        // The C++ literals double each backslash once more.
        QTest::newRow("a Windows path with a quote")
            << "C:\\Users\\O'Brien\\Fonts\\arial.ttf"
            << "C\\\\:\\\\\\\\Users\\\\\\\\O\\\\\\'Brien\\\\\\\\Fonts\\\\\\\\arial.ttf";
        // These characters mean something to the graph alone, so they get a single backslash from
        // the second round.
        QTest::newRow("the graph's own separators") << "/m/a,b[1];c"
                                                    << "/m/a\\,b\\[1\\]\\;c";
    }
    void pathsReachTheFilterUnchanged() {
        QFETCH(QString, path);
        QFETCH(QString, inFilter);
        QCOMPARE(ffmpeg::filterPath(path), inFilter);
    }

    // Inside single quotes nothing can be escaped, so the quoted text is closed, an escaped quote
    // is written and the quoting opens again: '\''.
    void concatLinesQuoteTheirPaths() {
        QCOMPARE(ffmpeg::concatLine(QStringLiteral("/m/O'Brien/clip_0.mp4")),
                 QStringLiteral("file '/m/O'\\''Brien/clip_0.mp4'\n"));
    }

    void secondsReadBackAsTheSameNumber_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 4.0 << "4.0";
        QTest::newRow("fraction") << 4.35 << "4.35";
        // 0.1 + 0.2 is not the double nearest to 0.3, so it takes 17 digits to read back as the
        // same value; rounding to "0.3" would change it.
        QTest::newRow("not quite three tenths") << 0.1 + 0.2 << "0.30000000000000004";
    }
    void secondsReadBackAsTheSameNumber() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(ffmpeg::seconds(value), text);
    }

    void errorsEndInTheirLastThreeLines_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("tail");
        // The blank end is trimmed before lines are counted, or it would take up one of the three
        // places.
        QTest::newRow("four lines") << "  a\nb\nc\nd\n "
                                    << "b\nc\nd";
        QTest::newRow("one line") << " only\n"
                                  << "only";
    }
    void errorsEndInTheirLastThreeLines() {
        QFETCH(QString, output);
        QFETCH(QString, tail);
        QCOMPARE(ffmpeg::tail(output), tail);
    }
};

QTEST_GUILESS_MAIN(TestFfmpegArguments)
#include "tst_ffmpeg_arguments.moc"
