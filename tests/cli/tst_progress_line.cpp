// Progress on a terminal rewrites one line; in a log each step is a line.
#include "progress_line.h"

#include <QTest>

using namespace corvena;

class TestProgressLine : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stepsSummariesAndTheEnd_data() {
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<QString>("expected");
        // On a terminal each step begins with a carriage return and the erase-line sequence and
        // ends without a newline, so the next step overwrites it. The summary erases the open step
        // first, then closes its own line.
        QTest::newRow("terminal") << true
                                  << QStringLiteral(
                                         "\r\x1b[2K[0/3] Narrating\r\x1b[2K[1/3] Rendering"
                                         "\r\x1b[2Kok: a.mp4\n"
                                         "\r\x1b[2KWaiting\n");
        QTest::newRow("log") << false
                             << QStringLiteral("[0/3] Narrating\n[1/3] Rendering\nok: a.mp4\n"
                                               "Waiting\n");
    }
    void stepsSummariesAndTheEnd() {
        QFETCH(bool, terminal);
        QFETCH(QString, expected);
        QString written;
        QTextStream stream(&written);
        ProgressLine progress(stream, terminal);
        progress.show(0, 3, QStringLiteral("Narrating"));
        progress.show(1, 3, QStringLiteral("Rendering"));
        progress.print(QStringLiteral("ok: a.mp4"));
        // A total of 0 drops the counter: the text is "Waiting", not "[0/0] Waiting".
        progress.show(0, 0, QStringLiteral("Waiting"));
        // On a terminal this writes the newline that the open step lacks. In a log the line is
        // already complete, so nothing is added.
        progress.end();
        progress.end(); // nothing left to end
        QCOMPARE(written, expected);
    }
};

QTEST_GUILESS_MAIN(TestProgressLine)
#include "tst_progress_line.moc"
