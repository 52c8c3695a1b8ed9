// The job store's failures carry what the system told it, as codes its callers decide by:
// another holder of the store, a disk that takes no more, a file that cannot be a store. The
// messages stay what a person reads.
#include "jobs/job_store.h"
#include "jobs/video_request.h"
#include "platform/errors.h"
#include "support/database_limit.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <functional>

using namespace corvena;

namespace {

VideoJob jobNamed(const QString& id) {
    VideoJob job;
    job.id = id;
    job.createdAt = QStringLiteral("2027-01-02T07:00:00.000Z");
    job.step = QStringLiteral("Waiting for its turn");
    job.request = VideoRequest::fromJson(Json::parse(R"({"brief": "Why bees matter"})"));
    return job;
}

// The store's failure to open, none when it opens.
std::optional<ServiceError> openingFailure(const QString& path) {
    try {
        JobStore store(path);
    } catch (const ServiceError& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

class TestJobStore : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path() const { return m_dir.filePath(QStringLiteral("jobs/jobs.sqlite")); }

private Q_SLOTS:
    void anotherHolderMakesItBusy() {
        const JobStore first(path());
        // Each open is a holder of its own, as another process's would be.
        const auto failure = openingFailure(path());
        QVERIFY(failure);
        QCOMPARE(failure->code(), ErrorCode::StoreBusy);
        QCOMPARE(failure->message(),
                 QStringLiteral("the job store %1 is in use by another process").arg(path()));
    }

    void aFileThatCannotBeAStoreIsUnavailable_data() {
        QTest::addColumn<std::function<QString(const QString&)>>("make");
        QTest::addColumn<QString>("says");
        // Each makes the fixture in its folder and answers the store's path.
        QTest::newRow("a file where its folder goes") << std::function([](const QString& folder) {
            QFile blocker(folder + QStringLiteral("/jobs"));
            blocker.open(QIODevice::WriteOnly);
            return folder + QStringLiteral("/jobs/jobs.sqlite");
        }) << QStringLiteral("cannot be created");
        QTest::newRow("not a database") << std::function([](const QString& folder) {
            const QString store = folder + QStringLiteral("/jobs.sqlite");
            QFile file(store);
            file.open(QIODevice::WriteOnly);
            file.write(QByteArray(4096, 'x'));
            return store;
        }) << QStringLiteral("cannot be used");
        QTest::newRow("written by a newer version") << std::function([](const QString& folder) {
            const QString store = folder + QStringLiteral("/jobs.sqlite");
            sqlite3* db = nullptr;
            sqlite3_open(QFile::encodeName(store).constData(), &db);
            sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr);
            sqlite3_close(db);
            return store;
        }) << QStringLiteral("newer version");
    }
    void aFileThatCannotBeAStoreIsUnavailable() {
        QFETCH(std::function<QString(const QString&)>, make);
        QFETCH(QString, says);
        QTemporaryDir folder;
        const auto failure = openingFailure(make(folder.path()));
        QVERIFY(failure);
        QVERIFY2(failure->message().contains(says), qPrintable(failure->message()));
        QCOMPARE(failure->code(), ErrorCode::StoreUnavailable);
    }

    void aFullDiskIsOutOfSpace() {
        JobStore(path()).add(jobNamed(QStringLiteral("vid_first")));
        const test::DatabasesCannotGrow full;
        JobStore store(path());
        VideoJob large = jobNamed(QStringLiteral("vid_second"));
        large.step = QString(64 * 1024, QLatin1Char('x')); // pages more than the file has
        try {
            store.add(large);
            QFAIL("a store that cannot grow took a job");
        } catch (const ServiceError& error) {
            QCOMPARE(error.code(), ErrorCode::OutOfSpace);
            QVERIFY2(error.message().startsWith(QStringLiteral("the job store cannot be written")),
                     qPrintable(error.message()));
        }
        // Nothing half-added: the job that was not written is not there.
        QVERIFY(!store.find(QStringLiteral("vid_second")));
        QVERIFY(store.find(QStringLiteral("vid_first")));
    }
};

QTEST_GUILESS_MAIN(TestJobStore)
#include "tst_job_store.moc"
