// Atomic replacement of a file: a write that stops part-way (here at a file-size limit, as at a
// full disk) leaves the old file whole and nothing beside it.
#include "platform/atomic_file.h"
#include "support/file_size_limit.h"
#include "support/isolated_environment.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace corvena;

namespace {

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestAtomicFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void replacesTheFileWhole() {
        test::IsolatedEnvironment env;
        const QString path = env.root() + QStringLiteral("/file");
        QVERIFY(!writeFileAtomically(path, "first", 0600));
        QVERIFY(!writeFileAtomically(path, "second", 0600));
        QCOMPARE(contents(path), QByteArray("second"));
        QCOMPARE(QFile(path).permissions() & (QFile::ReadOther | QFile::ReadGroup),
                 QFile::Permissions());
        QVERIFY(writeFileAtomically(env.root() + QStringLiteral("/none/file"), "x", 0600));
        QCOMPARE(QDir(env.root()).entryList(QDir::Files | QDir::Hidden), QStringList{"file"});
    }

    void aWriteCutShortLeavesTheOldFileWhole_data() {
        QTest::addColumn<int>("oldSize");
        QTest::addColumn<int>("newSize");
        // The limit is 4 KiB: the new text stops after its first 4 KiB.
        QTest::newRow("a longer text") << 1000 << 64 * 1024;
        QTest::newRow("an old file past the limit itself") << 6000 << 9000;
    }
    void aWriteCutShortLeavesTheOldFileWhole() {
        QFETCH(int, oldSize);
        QFETCH(int, newSize);
        test::IsolatedEnvironment env;
        const QString path = env.root() + QStringLiteral("/project.json");
        const QByteArray old(oldSize, 'o');
        QVERIFY(!writeFileAtomically(path, old));

        const test::LimitedRun run = test::underFileSizeLimit(
            4096, [&] { return !writeFileAtomically(path, QByteArray(newSize, 'n')); });
        QCOMPARE(run, test::LimitedRun::Refused);
        QCOMPARE(contents(path), old);
        QCOMPARE(QDir(env.root()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"project.json"});
    }
};

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "tst_atomic_file.moc"
