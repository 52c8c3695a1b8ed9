// The job store on PostgreSQL, shared by workers that may live on other machines: each stands
// for one `corvena serve` process here. Claims are each made once, oldest first; a claim is its
// worker's to move on; a lease that runs out hands the job on once and then fails it; every
// change is told to the others; the unfinished limit holds across them; rows this version cannot
// read stay; a newer schema is refused; the address's password is never shown.
#include "jobs/postgres_connection.h"
#include "jobs/postgres_job_store.h"
#include "jobs/video_request.h"
#include "platform/errors.h"
#include "postgres_cluster.h"

#include <QSet>
#include <QTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace corvena;
using namespace std::chrono_literals;

namespace {

VideoJob jobNamed(const QString& id, int order = 0) {
    VideoJob job;
    job.id = id;
    job.createdAt = QStringLiteral("2027-01-02T07:00:00.%1Z").arg(order, 3, 10, QLatin1Char('0'));
    job.step = QStringLiteral("Waiting for its turn");
    job.request = VideoRequest::fromJson(Json::parse(R"({"brief": "Why bees matter"})"));
    return job;
}

void startRendering(VideoJob& job) {
    job.state = JobState::Rendering;
    job.step = QStringLiteral("Starting");
}

} // namespace

class TestPostgresJobStore : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::PostgresCluster> m_cluster;
    QString m_address; // a fresh database per test

    std::unique_ptr<PostgresJobStore> open(std::chrono::milliseconds lease = 15s) {
        return std::make_unique<PostgresJobStore>(PostgresJobStore::Settings{m_address, lease});
    }

private Q_SLOTS:
    void initTestCase() {
        m_cluster = std::make_unique<test::PostgresCluster>();
        const QString error = m_cluster->start();
        if (!error.isEmpty()) {
            m_cluster.reset();
            if (test::PostgresCluster::requiredByCi())
                QFAIL(qPrintable(error + QStringLiteral(" (required under CI)")));
            QSKIP(qPrintable(error));
        }
    }
    void init() { m_address = m_cluster->createDatabase(); }
    void cleanupTestCase() { m_cluster.reset(); }

    void workersClaimEachJobOnceOldestFirst() {
        const auto first = open();
        const auto second = open();
        for (int i = 0; i < 24; ++i)
            (i % 2 ? *first : *second).add(jobNamed(QStringLiteral("vid_%1").arg(i), i));
        const std::optional<VideoJob> oldest = second->claimNext(startRendering);
        QVERIFY(oldest);
        QCOMPARE(oldest->id, QStringLiteral("vid_0"));
        // Four claimers at once, two per worker: no job twice, none left out.
        std::mutex mutex;
        QStringList claimed{oldest->id};
        std::vector<std::thread> claimers;
        for (int t = 0; t < 4; ++t) {
            claimers.emplace_back([&, store = t % 2 ? first.get() : second.get()] {
                while (const auto job = store->claimNext(startRendering)) {
                    const std::lock_guard lock(mutex);
                    claimed << job->id;
                }
            });
        }
        for (std::thread& claimer : claimers)
            claimer.join();
        QCOMPARE(claimed.size(), 24);
        QCOMPARE(QSet<QString>(claimed.begin(), claimed.end()).size(), 24);
        // The other worker may not move a job it does not hold, but may cancel it.
        VideoJob done = *oldest;
        done.state = JobState::Done;
        QVERIFY(!first->update(done));
        QVERIFY(second->update(done));
        VideoJob taken = *first->find(claimed.last());
        taken.state = JobState::Cancelled;
        QVERIFY(first->update(taken) && second->update(taken) == false);
        QCOMPARE(second->find(taken.id)->state, JobState::Cancelled);
        // An idempotency key answers its first job through any worker.
        const auto keyed = first->add(jobNamed(QStringLiteral("vid_keyed"), 30),
                                      QStringLiteral("key-1"), QStringLiteral("print"));
        const auto again = second->add(jobNamed(QStringLiteral("vid_other"), 31),
                                       QStringLiteral("key-1"), QStringLiteral("print"));
        QVERIFY(keyed.added && !again.added);
        QCOMPARE(again.job.id, QStringLiteral("vid_keyed"));
    }

    void anEndedLeaseQueuesTheJobOnceThenFailsIt() {
        auto dying = open(300ms);
        const VideoJob job = jobNamed(QStringLiteral("vid_lease"));
        dying->add(job);
        QVERIFY(dying->claimNext(startRendering));
        dying.reset(); // its lease is no longer renewed, as when its process was killed
        const auto watcher = open(300ms);
        QTRY_COMPARE_WITH_TIMEOUT((watcher->keepLeases(), watcher->find(job.id)->state),
                                  JobState::Queued, 10000);
        QVERIFY(watcher->find(job.id)->step.startsWith(QStringLiteral("Queued again")));
        auto second = open(300ms);
        QVERIFY(second->claimNext(startRendering));
        // A lease renewed by its living worker holds however often others look.
        for (int i = 0; i < 8; ++i) {
            QTest::qWait(100);
            watcher->keepLeases();
        }
        QCOMPARE(watcher->find(job.id)->state, JobState::Rendering);
        second.reset();
        QTRY_COMPARE_WITH_TIMEOUT((watcher->keepLeases(), watcher->find(job.id)->state),
                                  JobState::Failed, 10000);
        const VideoJob failed = *watcher->find(job.id);
        QCOMPARE(failed.error, QStringLiteral("interrupted"));
        QVERIFY2(failed.step.contains(QStringLiteral("stopped, 2 times")), qPrintable(failed.step));
    }

    void changesAreToldToTheOtherWorkers() {
        const auto first = open();
        const auto second = open();
        first->add(jobNamed(QStringLiteral("vid_told")));
        QList<VideoJob> told;
        // Each change is told once: the look that takes it is not repeated.
        for (int i = 0; i < 1000 && told.isEmpty(); ++i) {
            told = second->changedElsewhere();
            if (told.isEmpty())
                QTest::qWait(10);
        }
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.first().id, QStringLiteral("vid_told"));
        QVERIFY(first->changedElsewhere().isEmpty()); // its own change
        QVERIFY(first->claimNext(startRendering));
        QVERIFY(first->setProgress(QStringLiteral("vid_told"), 0.5, QStringLiteral("Scene 1")));
        // Progress reaches every worker, and never goes back.
        QTRY_COMPARE_WITH_TIMEOUT(second->find(QStringLiteral("vid_told"))->progress, 0.5, 10000);
        QCOMPARE(first->setProgress(QStringLiteral("vid_told"), 0.25, QStringLiteral("Scene 2"))
                     ->progress,
                 0.5);
        QTRY_COMPARE_WITH_TIMEOUT(second->find(QStringLiteral("vid_told"))->step,
                                  QStringLiteral("Scene 2"), 10000);
        QCOMPARE(second->find(QStringLiteral("vid_told"))->progress, 0.5);
    }

    void theUnfinishedLimitHoldsAcrossWorkers() {
        const auto first = open();
        const auto second = open();
        std::atomic<int> added{0};
        std::atomic<int> refused{0};
        std::vector<std::thread> adders;
        for (int t = 0; t < 8; ++t) {
            adders.emplace_back([&, t, store = t % 2 ? first.get() : second.get()] {
                for (int i = 0; i < 5; ++i) {
                    try {
                        // Each with a key of its own, as a client retrying safely sends.
                        store->add(jobNamed(QStringLiteral("vid_%1_%2").arg(t).arg(i)),
                                   QStringLiteral("key-%1-%2").arg(t).arg(i), {}, 12);
                        ++added;
                    } catch (const ServiceError& error) {
                        if (error.code() == ErrorCode::QueueFull)
                            ++refused;
                    }
                }
            });
        }
        for (std::thread& adder : adders)
            adder.join();
        QCOMPARE(added.load(), 12);
        QCOMPARE(refused.load(), 28);
        QCOMPARE(first->unfinishedCount(), 12);
    }

    void unreadableRowsStayAndTheirNumbersAreNotReused() {
        const auto before = open();
        PostgresConnection raw(m_address);
        // A queued row whose request does not read, then one of a state this version lacks.
        raw.run("INSERT INTO video_jobs (id, created_at, state, progress, step, error, request,"
                " fingerprint) VALUES ('vid_broken', 'x', 'queued', 0, '', '', '{', '')");
        before->add(jobNamed(QStringLiteral("vid_before")));
        raw.run("INSERT INTO video_jobs (id, created_at, state, progress, step, error, request,"
                " fingerprint) VALUES ('vid_later', 'x', 'paused', 0, '', '', '{}', '')");
        const auto store = open();
        const QStringList unreadable = store->unreadable();
        QCOMPARE(unreadable.size(), 2);
        QVERIFY2(unreadable[0].startsWith(QStringLiteral("row 1 (vid_broken)")) &&
                     unreadable[1].startsWith(QStringLiteral("row 3 (vid_later)")),
                 qPrintable(unreadable.join(QLatin1Char('\n'))));
        QVERIFY(store->add(jobNamed(QStringLiteral("vid_after"))).added);
        const auto page = store->page(10);
        QVERIFY(page);
        QCOMPARE(page->size(), 2);
        QCOMPARE(page->first().id, QStringLiteral("vid_after"));
        QCOMPARE(store->count(), 2);
        QCOMPARE(raw.run("SELECT seq FROM video_jobs WHERE id = 'vid_after'").integer(0, 0), 4);
        // The queue goes on past a row it cannot read.
        const std::optional<VideoJob> claimed = store->claimNext(startRendering);
        QVERIFY(claimed);
        QCOMPARE(claimed->id, QStringLiteral("vid_before"));
    }

    void aNewerSchemaIsRefusedAndNoPasswordIsShown() {
        open();
        PostgresConnection(m_address).run("UPDATE video_jobs_schema SET version = 99");
        try {
            open();
            QFAIL("a schema of a newer version was opened");
        } catch (const ServiceError& error) {
            QVERIFY2(error.message().contains(QStringLiteral("newer version")),
                     qPrintable(error.message()));
        }
        // No server on that port: the message names the database, not its password.
        const QString secret = QStringLiteral("postgresql://corvena:s3cr3t-word@127.0.0.1:1/jobs");
        try {
            PostgresJobStore store({secret, 15s});
            QFAIL("a database that is not there was opened");
        } catch (const ServiceError& error) {
            QVERIFY2(!error.message().contains(QStringLiteral("s3cr3t")),
                     qPrintable(error.message()));
            QVERIFY2(error.message().contains(QStringLiteral("corvena@127.0.0.1:1/jobs")),
                     qPrintable(error.message()));
        }
    }
};

QTEST_GUILESS_MAIN(TestPostgresJobStore)
#include "tst_postgres_job_store.moc"
