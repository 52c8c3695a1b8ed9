// How many clips run at once by default: as many as the cores, no more than the available
// memory holds at 700 MiB a 1080p clip, at most seven (a render under 6 GB), at least one.
#include "ffmpeg/ffmpeg_renderer.h"
#include "platform/available_memory.h"

#include <QTest>

using namespace corvena;

namespace {

// The LL makes the product 64 bits wide, so multiples such as 100 * gigabyte do not overflow an
// int.
constexpr qint64 gigabyte = 1024LL * 1024 * 1024;

} // namespace

class TestAvailableMemory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void workers_data() {
        QTest::addColumn<int>("cores");
        QTest::addColumn<qint64>("available");
        QTest::addColumn<int>("workers");
        // 3.5 GiB is 3584 MiB, and 3584 / 700 is 5.12, so five clips fit.
        QTest::newRow("memory allows five of fifteen") << 15 << 35 * gigabyte / 10 << 5;
        QTest::newRow("the cores bound it") << 4 << 100 * gigabyte << 4;
        // 14336 MiB would hold twenty clips and there are fifteen cores, so the limit of seven
        // decides.
        QTest::newRow("fifteen cores, 14 GB free: seven") << 15 << 14 * gigabyte << 7;
        // 512 MiB holds no whole clip, but one must still run.
        QTest::newRow("less than one clip's worth") << 8 << gigabyte / 2 << 1;
        // Zero means that the figure is not known, not that no memory is left.
        QTest::newRow("unknown memory: the cores, at most seven") << 15 << qint64(0) << 7;
        QTest::newRow("no cores told") << 0 << 6 * gigabyte << 1;
    }
    void workers() {
        QFETCH(int, cores);
        QFETCH(qint64, available);
        QFETCH(int, workers);
        QCOMPARE(FfmpegRenderer::jobsFor(cores, available), workers);
    }

    void theKernelsFigure_data() {
        QTest::addColumn<QByteArray>("meminfo");
        QTest::addColumn<qint64>("bytes");
        // The figure is in units of 1024 bytes, and MemFree just above it must not be taken
        // instead.
        QTest::newRow("MemAvailable") << QByteArray("MemTotal:       24000000 kB\n"
                                                    "MemFree:         3000000 kB\n"
                                                    "MemAvailable:   15728640 kB\n")
                                      << qint64(15728640) * 1024;
        // Zero is also what jobsFor() takes as unknown, so the cores then decide.
        QTest::newRow("an old kernel without it")
            << QByteArray("MemTotal: 24000000 kB\n") << qint64(0);
        QTest::newRow("no number") << QByteArray("MemAvailable: lots kB\n") << qint64(0);
    }
    void theKernelsFigure() {
        QFETCH(QByteArray, meminfo);
        QFETCH(qint64, bytes);
        QCOMPARE(availableMemory(meminfo), bytes);
    }

    // The real values differ by machine, so only their lower bounds are checked.
    void thisMachineHasSome() {
        QVERIFY(availableMemoryNow() > 0);
        QVERIFY(FfmpegRenderer::defaultJobs() >= 1);
    }
};

QTEST_GUILESS_MAIN(TestAvailableMemory)
#include "tst_available_memory.moc"
