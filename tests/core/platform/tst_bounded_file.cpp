/*
 * Calls readBoundedFile on ordinary files, on things that are not regular files and on a huge
 * sparse file. The function gives the bytes when the file fits the cap, or an empty result plus a
 * reason in its optional last argument. The tests check the reason text too, so a refusal for
 * another cause does not pass unnoticed.
 */
#include "platform/bounded_file.h"
#include "support/isolated_environment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

using namespace corvena;

class TestBoundedFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsRegularFilesUpToTheCap() {
        test::IsolatedEnvironment env;
        const QString path = env.root() + QStringLiteral("/photo.jpg");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1000, 'p'));
        // Closing flushes QFile's buffer; until then the bytes on disk could fall short of 1000.
        file.close();
        // The cap is inclusive: 1000 bytes pass with a cap of 1000 and fail with 999.
        QCOMPARE(readBoundedFile(path, 1000), QByteArray(1000, 'p'));
        QString why;
        QVERIFY(!readBoundedFile(path, 999, &why));
        QVERIFY2(why.startsWith(QStringLiteral("is larger than")), qPrintable(why));
        QVERIFY(!readBoundedFile(env.root() + QStringLiteral("/none.jpg"), 1000, &why));
        QCOMPARE(why, QStringLiteral("No such file or directory"));
    }

    void refusesWhatIsNotARegularFileWithoutBlocking_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << "fifo";           // open() would block until a writer came
        QTest::newRow("/dev/zero") << "/dev/zero"; // read() would fill the memory
        QTest::newRow("folder") << "folder";
    }
    void refusesWhatIsNotARegularFileWithoutBlocking() {
        QFETCH(QString, kind);
        test::IsolatedEnvironment env;
        // For /dev/zero the kind is itself the path; the other two rows replace it below.
        QString path = kind;
        if (kind == QLatin1String("fifo")) {
            path = env.root() + QStringLiteral("/photo.fifo");
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == QLatin1String("folder")) {
            path = env.root();
        }
        QElapsedTimer elapsed;
        elapsed.start();
        QString why;
        QVERIFY(!readBoundedFile(path, 50 * 1024 * 1024, &why));
        QCOMPARE(why, QStringLiteral("is not a regular file"));
        // Bounds the time of the refusal, which has to come from the kind of file and not from
        // reading up to the cap.
        QVERIFY(elapsed.elapsed() < 1000);
    }

    void aSparseGiantIsRefusedUnread() {
        test::IsolatedEnvironment env;
        const QString path = env.root() + QStringLiteral("/giant.jpg");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The factor must be qint64, since 8 * 1024^3 = 2^33 overflows a 32-bit int. Resizing sets
        // the length without writing that many bytes.
        QVERIFY(file.resize(qint64(8) * 1024 * 1024 * 1024)); // 8 GB of nothing
        file.close();
        QString why;
        QVERIFY(!readBoundedFile(path, 50 * 1024 * 1024, &why));
        // The reason states the cap, 50 * 1024 * 1024 bytes, as 50 MB, not the size of the file.
        QCOMPARE(why, QStringLiteral("is larger than 50 MB"));
    }
};

QTEST_GUILESS_MAIN(TestBoundedFile)
#include "tst_bounded_file.moc"
