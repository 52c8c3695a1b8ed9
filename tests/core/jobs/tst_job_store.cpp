// The job store's failures carry what the system told it, as codes its callers decide by: a
// disk that takes no more, a file that cannot be a store. Several holders of one file share
// its jobs, each claimed once. The
// messages stay what a person reads. And the job's life: which state may follow which, the
// unfinished limit under concurrent adds, rows this version cannot read.
#include "jobs/sqlite_job_store.h"
#include "jobs/video_request.h"
#include "platform/errors.h"
#include "support/database_limit.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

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
        SqliteJobStore store(path);
    } catch (const ServiceError& error) {
        return error;
    }
    return std::nullopt;
}

VideoJob inState(const QString& id, JobState state) {
    VideoJob job = jobNamed(id);
    job.state = state;
    return job;
}

void execute(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

} // namespace

Q_DECLARE_METATYPE(corvena::JobState)

class TestJobStore : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path() const { return m_dir->filePath(QStringLiteral("jobs/jobs.sqlite")); }

private Q_SLOTS:
    // Each test (and each row) starts without a store.
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    void cleanup() { m_dir.reset(); }

    void storesOnOneFileShareItsJobsAndClaimEachOnce() {
        // Each open is a holder of its own, as another process's would be.
        SqliteJobStore first(path());
        SqliteJobStore second(path());
        for (int i = 0; i < 20; ++i)
            (i % 2 ? first : second)
                .add(jobNamed(QStringLiteral("vid_%1").arg(i, 2, 10, QChar('0'))));
        QCOMPARE(first.count(), 20);
        QCOMPARE(second.unfinishedCount(), 20);
        QCOMPARE(second.changedElsewhere().size(), 10); // the ones the first added
        QStringList taken[2];
        std::vector<std::thread> workers;
        SqliteJobStore* stores[2] = {&first, &second};
        for (int w = 0; w < 2; ++w) {
            workers.emplace_back([&, w] {
                const auto begin = [](VideoJob& job) { job.state = JobState::Rendering; };
                while (const auto job = stores[w]->claimNext(begin)) {
                    taken[w] << job->id;
                }
            });
        }
        for (std::thread& worker : workers)
            worker.join();
        QStringList all = taken[0] + taken[1];
        all.sort();
        QCOMPARE(all.size(), 20);
        QCOMPARE(all.removeDuplicates(), 0);
        // A change by one is what the other reads, and must follow the state the file holds.
        QVERIFY(second.update(inState(all.first(), JobState::Cancelled)));
        QCOMPARE(first.find(all.first())->state, JobState::Cancelled);
        QVERIFY(!first.update(inState(all.first(), JobState::Done)));
    }

    void aJobIsAbandonedOnlyOnceItsWorkerHasEnded() {
        auto worker = std::make_unique<SqliteJobStore>(path());
        worker->add(jobNamed(QStringLiteral("vid_one")));
        worker->add(jobNamed(QStringLiteral("vid_two")));
        const auto begin = [](VideoJob& job) { job.state = JobState::Rendering; };
        QVERIFY(worker->claimNext(begin));
        SqliteJobStore next(path());
        QVERIFY(next.abandoned().isEmpty()); // its worker still runs it
        worker.reset();
        const QList<VideoJob> left = next.abandoned();
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().id, QStringLiteral("vid_one"));
        // Its own claims are never abandoned.
        QVERIFY(next.claimNext(begin));
        QCOMPARE(next.abandoned().size(), 1);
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

    void eachStateMayFollowOnlyItsOwn_data() {
        QTest::addColumn<JobState>("from");
        QTest::addColumn<JobState>("to");
        QTest::addColumn<bool>("allowed");
        using S = JobState;
        const QList<S> all{S::Queued, S::Planning, S::Rendering, S::Done, S::Failed, S::Cancelled};
        // queued → planning (a brief) or rendering (a plan); planning → rendering; a running
        // job writes its progress, fails, or (rendering only) is done; any unfinished job may
        // be cancelled; nothing leaves an end.
        const QList<std::pair<S, S>> allowed{
            {S::Queued, S::Planning},    {S::Queued, S::Rendering},    {S::Queued, S::Cancelled},
            {S::Planning, S::Planning},  {S::Planning, S::Rendering},  {S::Planning, S::Failed},
            {S::Planning, S::Cancelled}, {S::Rendering, S::Rendering}, {S::Rendering, S::Done},
            {S::Rendering, S::Failed},   {S::Rendering, S::Cancelled},
        };
        for (const S from : all) {
            for (const S to : all) {
                const QString row = jobStateName(from) + QStringLiteral(" → ") + jobStateName(to);
                QTest::newRow(qPrintable(row)) << from << to << allowed.contains({from, to});
            }
        }
    }
    void eachStateMayFollowOnlyItsOwn() {
        QFETCH(JobState, from);
        QFETCH(JobState, to);
        QFETCH(bool, allowed);
        QCOMPARE(canMove(from, to), allowed);
        // The store keeps to the same table, and what it refuses it neither writes nor holds.
        {
            SqliteJobStore store(path());
            store.add(inState(QStringLiteral("vid_one"), from));
            QCOMPARE(store.update(inState(QStringLiteral("vid_one"), to)), allowed);
            QCOMPARE(store.find(QStringLiteral("vid_one"))->state, allowed ? to : from);
        }
        QCOMPARE(SqliteJobStore(path()).find(QStringLiteral("vid_one"))->state,
                 allowed ? to : from);
    }

    void aClaimTakesTheOldestQueuedJobOnce() {
        SqliteJobStore store(path());
        store.add(inState(QStringLiteral("vid_done"), JobState::Done));
        store.add(inState(QStringLiteral("vid_first"), JobState::Queued));
        store.add(inState(QStringLiteral("vid_second"), JobState::Queued));
        const auto begin = [](VideoJob& job) { job.state = JobState::Rendering; };
        QCOMPARE(store.claimNext(begin)->id, QStringLiteral("vid_first"));
        QCOMPARE(store.claimNext(begin)->id, QStringLiteral("vid_second"));
        QVERIFY(!store.claimNext(begin));
        QCOMPARE(store.find(QStringLiteral("vid_first"))->state, JobState::Rendering);
    }

    void progressNeverGoesBack() {
        SqliteJobStore store(path());
        store.add(inState(QStringLiteral("vid_one"), JobState::Rendering));
        QCOMPARE(
            store.setProgress(QStringLiteral("vid_one"), 0.5, QStringLiteral("Scene 2"))->progress,
            0.5);
        const auto later =
            store.setProgress(QStringLiteral("vid_one"), 0.3, QStringLiteral("Scene 3"));
        QCOMPARE(later->progress, 0.5);
        QCOMPARE(later->step, QStringLiteral("Scene 3"));
    }

    void concurrentAddsNeverPassTheLimit() {
        SqliteJobStore store(path());
        // A finished job takes no place.
        store.add(inState(QStringLiteral("vid_done"), JobState::Done), {}, {}, 40);
        store.add(jobNamed(QStringLiteral("vid_held")), QStringLiteral("held"), {}, 40);
        std::atomic<int> added{0};
        std::atomic<int> full{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 10; ++i) {
                    try {
                        store.add(jobNamed(QStringLiteral("vid_%1_%2").arg(t).arg(i)),
                                  QStringLiteral("key-%1-%2").arg(t).arg(i), {}, 40);
                        ++added;
                    } catch (const ServiceError& error) {
                        if (error.code() == ErrorCode::QueueFull)
                            ++full;
                    }
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        QCOMPARE(added.load(), 39);
        QCOMPARE(full.load(), 41);
        QCOMPARE(store.unfinishedCount(), 40);
        // A key already held is answered even when the queue is full.
        QVERIFY(!store.add(jobNamed(QStringLiteral("vid_again")), QStringLiteral("held"), {}, 40)
                     .added);
        // A job that ends gives its place back.
        VideoJob cancelled = *store.find(QStringLiteral("vid_held"));
        cancelled.state = JobState::Cancelled;
        QVERIFY(store.update(cancelled));
        QVERIFY(store.add(jobNamed(QStringLiteral("vid_next")), {}, {}, 40).added);
    }

    void anUnreadableNewestRowIsKeptToldAndNeverReused() {
        {
            SqliteJobStore store(path());
            store.add(jobNamed(QStringLiteral("vid_first")));
            store.add(jobNamed(QStringLiteral("vid_newest")));
        }
        execute(path(), "UPDATE jobs SET state = 'paused' WHERE id = 'vid_newest'");
        {
            SqliteJobStore store(path());
            QCOMPARE(
                store.unreadable(),
                QStringList{QStringLiteral("row 2 (vid_newest): the state \"paused\" is unknown")});
            QVERIFY(!store.find(QStringLiteral("vid_newest")));
            QVERIFY(store.add(jobNamed(QStringLiteral("vid_after"))).added);
            QVERIFY(store.add(jobNamed(QStringLiteral("vid_later"))).added);
        }
        SqliteJobStore again(path());
        const auto page = again.page(10);
        QCOMPARE(page->size(), 3);
        QCOMPARE(page->first().id, QStringLiteral("vid_later"));
        QCOMPARE(again.unreadable().size(), 1);
    }

    void aFullDiskIsOutOfSpace() {
        SqliteJobStore(path()).add(jobNamed(QStringLiteral("vid_first")));
        const test::DatabasesCannotGrow full;
        SqliteJobStore store(path());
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
