/*
 * Copies real files inside a throwaway environment and compares the bytes that arrive. The
 * background copy is awaited for an optional failure text, empty on success, while its progress
 * callback records percentages and the thread it ran on. The last test runs the replacing copy
 * under a file-size limit to stand in for a full disk.
 */
#include "platform/background_copy.h"
#include "platform/file_copy.h"
#include "support/file_size_limit.h"
#include "support/isolated_environment.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QThread>

using namespace corvena;

namespace {

// A file that cannot be opened reads as empty, so compare the result with bytes that are not
// empty.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
}

} // namespace

class TestFileCopy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A video of a few blocks is copied on another thread; its progress is told here, rising
    // to 100.
    void aLargeCopyRunsOffThisThreadAndTellsItsProgress() {
        test::IsolatedEnvironment env;
        const QString source = env.root() + QStringLiteral("/render.mp4");
        // The odd 17 bytes keep the size off any round block boundary, so a short last block is
        // copied too.
        const QByteArray video(3 * 1024 * 1024 + 17, 'v');
        write(source, video);
        const QString target = env.root() + QStringLiteral("/kept.mp4");
        QList<int> told;
        QThread* const here = QThread::currentThread();
        bool elsewhere = false;
        // The callback runs several times; one call from another thread is enough to leave
        // elsewhere true for good.
        const auto failed = test::waitFor(copyInBackground(source, target, [&](int percent) {
            elsewhere = elsewhere || QThread::currentThread() != here;
            told << percent;
        }));
        QVERIFY(!failed);
        QCOMPARE(contents(target), video);
        QVERIFY(!elsewhere);
        QVERIFY(!told.isEmpty());
        QCOMPARE(told.last(), 100);
        // Equal neighbours pass: progress may repeat a percentage but may not fall.
        QVERIFY(std::is_sorted(told.begin(), told.end()));
    }

    void aMissingSourceSaysWhy() {
        test::IsolatedEnvironment env;
        const auto failed =
            test::waitFor(copyInBackground(env.root() + QStringLiteral("/gone.mp4"),
                                           env.root() + QStringLiteral("/kept.mp4"), {}));
        QVERIFY(failed);
        // This is the start of the system's own text for ENOENT, so the reason must come through
        // and not just the fact of failing.
        QVERIFY2(failed->contains(QStringLiteral("No such file")), qPrintable(*failed));
    }

    // A disk that fills part-way: the copy fails with the system's reason, the file that was
    // there stays whole and no partial file is left.
    void aCopyCutShortKeepsTheOldFile() {
        test::IsolatedEnvironment env;
        const QString source = env.root() + QStringLiteral("/render.mp4");
        write(source, QByteArray(64 * 1024, 'n'));
        const QString target = env.root() + QStringLiteral("/kept.mp4");
        const QByteArray old(1000, 'o');
        write(target, old);
        // The 64 KiB source is sixteen times the limit of 4096 bytes, so the copy must break off
        // part-way, while the old 1000-byte file fits under it.
        const test::LimitedRun run = test::underFileSizeLimit(4096, [&] {
            QString why;
            return !copyReplacing(source, target, &why) && why == QStringLiteral("File too large");
        });
        QCOMPARE(run, test::LimitedRun::Refused);
        QCOMPARE(contents(target), old);
        QCOMPARE(QDir(env.root()).entryList(QDir::Files), (QStringList{"kept.mp4", "render.mp4"}));
    }
};

QTEST_GUILESS_MAIN(TestFileCopy)
#include "tst_file_copy.moc"
