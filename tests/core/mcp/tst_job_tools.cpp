// The MCP server's own job store: a store another process holds sends it to the next slot;
// any other failure is the reason videos cannot be made, with no slot tried after it.
#include "jobs/job_store.h"
#include "mcp/job_tools.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using namespace corvena;
using namespace corvena::mcp;

class TestJobTools : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theStoreTakesTheFirstSlotNobodyHolds_data() {
        QTest::addColumn<int>("held");     // slots held by other stores, from the first
        QTest::addColumn<bool>("blocked"); // a file where the first slot's folder goes
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("error");
        QTest::newRow("none held") << 0 << false << QStringLiteral("mcp-jobs") << QString();
        QTest::newRow("the first held") << 1 << false << QStringLiteral("mcp-jobs-2") << QString();
        QTest::newRow("three held") << 3 << false << QStringLiteral("mcp-jobs-4") << QString();
        QTest::newRow("every slot held")
            << 8 << false << QString()
            << QStringLiteral("the job store %1/mcp-jobs-8/jobs.sqlite is in use by another "
                              "process");
        QTest::newRow("the first cannot be made")
            << 0 << true << QString() << QStringLiteral("the folder %1/mcp-jobs cannot be created");
    }
    void theStoreTakesTheFirstSlotNobodyHolds() {
        QFETCH(int, held);
        QFETCH(bool, blocked);
        QFETCH(QString, folder);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString base = dir.filePath(QStringLiteral("mcp-jobs"));
        std::vector<std::unique_ptr<JobStore>> others;
        for (int slot = 1; slot <= held; ++slot) {
            const QString name = slot == 1 ? base : base + QStringLiteral("-%1").arg(slot);
            others.push_back(std::make_unique<JobStore>(name + QStringLiteral("/jobs.sqlite")));
        }
        if (blocked) {
            QFile blocker(base);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }

        const McpJobStore opened = McpJobStore::open(base);
        QCOMPARE(bool(opened.store), !folder.isEmpty());
        QCOMPARE(opened.error, error.contains(QLatin1String("%1")) ? error.arg(dir.path()) : error);
        if (opened.store)
            QCOMPARE(opened.folder, dir.filePath(folder));
        // A failure that is not another holder stops the search.
        if (blocked)
            QVERIFY(!QFileInfo::exists(base + QStringLiteral("-2")));
    }
};

QTEST_GUILESS_MAIN(TestJobTools)
#include "tst_job_tools.moc"
