// The job queue over a real store, the real render client (FFmpeg and espeak-ng) and a test
// model server for briefs. Scenes are a second or two long to keep the suite fast.
#include "agent/agent_service.h"
#include "jobs/job_service.h"
#include "jobs/sqlite_job_store.h"
#include "jobs/video_maker.h"
#include "json/json_reader.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/platform_profile.h"
#include "render/render_lock.h"
#include "runtimes/render_client.h"
#include "support/isolated_stores.h"
#include "support/ollama_fixtures.h"
#include "support/wait_for.h"
#include "tools/system_command_runner.h"
#include "voice/voice_settings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <memory>

using namespace corvena;

namespace {

// Takes jobs from submission to their end and checks what a caller sees on the way: the stored
// job, the change signals and the files in its folder. Most tests build a request from JSON text,
// submit it, start the service and poll until the job reaches a final state. Where jobs have to
// stay queued, start() is left out. open() plays a restart by putting a new store and service over
// the same file, and some tests write to a store directly to set up states a dead process would
// leave.
VideoRequest requestOf(const char* body) {
    return VideoRequest::fromJson(Json::parse(body));
}

// One scene of one second, which is why the step text looked for below reads "Rendering scene 1 of
// 1".
const char* shortPlan = R"({"plan": [{"title": "One", "headline": "Hi", "seconds": 1}],
                            "runtime": "ffmpeg", "jobs": 1})";
// Three scenes of four seconds make 12 seconds of video against 1 in shortPlan, long enough to be
// caught while it renders. It also serves as a different request under a key already used.
const char* longerPlan =
    R"({"plan": [{"headline": "First", "seconds": 4}, {"headline": "Second", "seconds": 4},
                 {"headline": "Third", "seconds": 4}], "runtime": "ffmpeg", "jobs": 1})";

} // namespace

// Qt Test runs init() before and cleanup() after each test, and for each row of a test with a
// _data slot, so no job carries over from one to the next.
class TestJobService : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::IsolatedStores> m_stores;
    std::unique_ptr<test::TestHttpServer> m_ollama;
    // Held by value, so the runner and the clock live as long as the test object, while the
    // pointers are made anew by init().
    SystemCommandRunner m_runner;
    SystemClock m_clock;
    std::unique_ptr<VoiceSettings> m_voice;
    std::unique_ptr<RenderClient> m_render;
    std::unique_ptr<AgentService> m_agent;
    std::unique_ptr<VideoMaker> m_maker;
    // Tests also write to it past the service, to leave a job in a state that no finished call
    // would.
    std::unique_ptr<JobStore> m_store;
    std::unique_ptr<JobService> m_service;

    // Holds the store file and is also the folder given to the service, so a second store opened
    // on this path shares the service's jobs.
    QString folder() const { return m_stores->env.dataHome() + QStringLiteral("/jobs"); }

    // A service over the store file, as a new process would make it.
    void open(int concurrency = 1) {
        // The service goes before the store it was built on, and both go before the file is opened
        // again. A store still open would keep its worker lock, and would not look like a process
        // that has ended.
        m_service.reset();
        m_store.reset();
        m_store = std::make_unique<SqliteJobStore>(folder() + QStringLiteral("/jobs.sqlite"));
        m_service = std::make_unique<JobService>(*m_store, *m_maker, m_clock,
                                                 JobService::Settings{folder(), concurrency});
    }

    // Polls until the job is in a final state and returns a copy of it. A job that is not found
    // counts as not ended yet, so a wrong id runs into the timeout.
    VideoJob waitForEnd(const QString& id, int seconds = 120) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < seconds * 1000) {
            const auto job = m_service->job(id);
            if (job && isFinal(job->state))
                return *job;
            // qWait runs the event loop while it waits, so signals and calls queued to this thread
            // are still delivered. A plain sleep would hold them up.
            QTest::qWait(20);
        }
        // QFAIL returns without a value, which a function returning a job cannot do. qFatal ends
        // the whole test program instead.
        qFatal("job %s did not end", qPrintable(id));
    }

    QStringList renderFolderFiles() const {
        const QString dir =
            PlatformProfile::host().mediaFolderPath(QProcessEnvironment::systemEnvironment()) +
            QStringLiteral("/render");
        QStringList files = QDir(dir).entryList(QDir::Files);
        // The lock file is not a render's output. Without this the list would not be empty while
        // that file is there, even with no render files left.
        files.removeAll(RenderLock::fileName());
        return files;
    }

private Q_SLOTS:
    void init() {
        m_stores = std::make_unique<test::IsolatedStores>();
        m_ollama = std::make_unique<test::TestHttpServer>();
        m_voice =
            std::make_unique<VoiceSettings>(m_stores->preferences, m_stores->secrets, m_runner);
        m_render = std::make_unique<RenderClient>(m_runner, *m_voice);
        // The client gets the test server's address, so a brief is planned from whatever the test
        // has set as the answer for /api/chat.
        m_agent = std::make_unique<AgentService>(
            std::make_unique<OllamaClient>(m_ollama->baseUrl().toString()),
            AssetFiles::besideExecutable());
        m_maker = std::make_unique<VideoMaker>(*m_agent, *m_render);
        open();
    }
    // Takes things down in the reverse order of init(), so nothing outlives what it was built on:
    // the service before its store and maker, the maker before the agent and the render client.
    void cleanup() {
        m_service.reset();
        m_store.reset();
        m_maker.reset();
        m_agent.reset();
        m_render.reset();
        m_voice.reset();
        m_ollama.reset();
        m_stores.reset();
    }

    // The messages are compared whole, so a change of wording in the request reader has to be made
    // here too.
    void requestsAreReadStrictly_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("neither")
            << QByteArray(R"({"runtime": "ffmpeg"})")
            << "a request needs a \"brief\" or a \"plan\" (or \"sample\": true)";
        QTest::newRow("both") << QByteArray(R"({"brief": "bees", "plan": [{"headline": "x"}]})")
                              << "a request takes a \"brief\" or a \"plan\", not both";
        // Scenes are counted from 1 in messages: the entry at index 0 is reported as "scene 1".
        QTest::newRow("plan entry as corvena render reads it")
            << QByteArray(R"({"plan": [{"headline": 5}]})")
            << "scene 1: \"headline\" is not a text";
        QTest::newRow("plan not a list") << QByteArray(R"({"plan": {"headline": "x"}})")
                                         << "\"plan\" is not a JSON array of scenes";
        QTest::newRow("empty plan") << QByteArray(R"({"plan": []})") << "\"plan\" holds no scenes";
        QTest::newRow("unknown member") << QByteArray(R"({"brief": "b", "output": "/etc/x"})")
                                        << "\"output\" is not a member of a video request";
        QTest::newRow("runtime") << QByteArray(R"({"brief": "b", "runtime": "blender"})")
                                 << "\"runtime\" takes native, ffmpeg, remotion";
        // The runtime by itself is one of the accepted names; it is the pair with this format that
        // is refused.
        QTest::newRow("format the composer does not draw")
            << QByteArray(R"({"brief": "b", "runtime": "remotion", "format": "9:16"})")
            << "\"format\" needs the native or ffmpeg runtime";
        QTest::newRow("captions") << QByteArray(R"({"brief": "b", "captions": ["ass"]})")
                                  << "\"captions\" takes a list of \"srt\" and \"vtt\"";
        // 0 is the value just below the range of 1 to 64.
        QTest::newRow("jobs") << QByteArray(R"({"brief": "b", "jobs": 0})")
                              << "\"jobs\" takes a whole number from 1 to 64";
        QTest::newRow("music relative") << QByteArray(R"({"brief": "b", "music": "bed.mp3"})")
                                        << "\"music\" is not an absolute path";
        QTest::newRow("level") << QByteArray(R"({"brief": "b", "music_level": 3})")
                               << "\"music_level\" takes decibels from -40 to 0";
        // Flags are not converted: the text "off" here and the number 0 in the next row are both
        // refused, not read as false.
        QTest::newRow("motion is a flag") << QByteArray(R"({"brief": "b", "motion": "off"})")
                                          << "\"motion\" is not true or false";
        QTest::newRow("a scene's motion is a flag")
            << QByteArray(R"({"plan": [{"headline": "x", "motion": 0}]})")
            << "scene 1: \"motion\" is not true or false";
        // The doubled backslash leaves a JSON escape in the body. That is valid JSON, so it passes
        // the parser and it is the check on the request that refuses it.
        QTest::newRow("control character")
            << QByteArray("{\"brief\": \"b\\u0007\"}") << "\"brief\" holds a control character";
    }
    void requestsAreReadStrictly() {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        try {
            VideoRequest::fromJson(json::parse(body, QStringLiteral("the body")));
            // Reached when nothing was thrown. Only DecodeError is caught below, so a refusal of
            // another type does not pass either.
            QFAIL("the request was taken");
        } catch (const DecodeError& error) {
            QCOMPARE(error.message(), message);
        }
    }

    void aPlanJobRendersIntoItsFolder() {
        // The spy is set up before the job is submitted, or the first change, to queued, would be
        // missed.
        QSignalSpy changes(m_service.get(), &JobService::jobChanged);
        m_service->start();
        const JobService::Submission submitted = m_service->submit(requestOf(shortPlan));
        QVERIFY(submitted.created);
        QCOMPARE(submitted.job.state, JobState::Queued);
        QVERIFY(submitted.job.id.startsWith(QStringLiteral("vid_")));
        QVERIFY2(submitted.job.createdAt.endsWith(QLatin1Char('Z')),
                 qPrintable(submitted.job.createdAt));

        const VideoJob done = waitForEnd(submitted.job.id);
        QCOMPARE(jobStateName(done.state), QStringLiteral("done"));
        QCOMPARE(done.progress, 1.0);
        QVERIFY(done.result);
        QCOMPARE(done.result->file, m_service->videoFile(done.id));
        QCOMPARE(done.result->bytes, QFileInfo(done.result->file).size());
        QVERIFY(done.result->bytes > 0);
        QVERIFY(done.result->length >= 1);
        // The request names no captions, and both kinds are still made, srt first and vtt second.
        QCOMPARE(done.result->captionFiles,
                 QStringList({m_service->captionFile(done.id, QStringLiteral("srt")),
                              m_service->captionFile(done.id, QStringLiteral("vtt"))}));
        QVERIFY(QFile::exists(done.result->captionFiles[1]));

        // Every change was told in order: queued, rendering with rising progress, done.
        QList<VideoJob> told;
        for (const QList<QVariant>& change : changes)
            told << change[0].value<VideoJob>();
        // Queued, rendering and done make three at the least; progress reports add more. A job
        // with a plan has no planning state, so the second change is already rendering.
        QVERIFY(told.size() >= 3);
        QCOMPARE(told.first().state, JobState::Queued);
        QCOMPARE(told[1].state, JobState::Rendering);
        QCOMPARE(told.last().state, JobState::Done);
        for (qsizetype i = 1; i < told.size(); ++i)
            QVERIFY(told[i].progress >= told[i - 1].progress);
        QVERIFY(std::any_of(told.begin(), told.end(), [](const VideoJob& job) {
            return job.step.startsWith(QStringLiteral("Rendering scene 1 of 1"));
        }));
    }

    void aBriefIsPlannedByTheAgent() {
        m_ollama->answer("/api/chat",
                         test::ollamaChatAnswer(QStringLiteral(
                             R"([{"title": "Bees", "headline": "Bees", "seconds": 1}])")));
        m_service->start();
        QSignalSpy changes(m_service.get(), &JobService::jobChanged);
        const auto submitted =
            m_service->submit(requestOf(R"({"brief": "Why bees matter", "runtime": "ffmpeg"})"));
        const VideoJob done = waitForEnd(submitted.job.id);
        QCOMPARE(done.state, JobState::Done);
        QCOMPARE(test::chatMessages(m_ollama->requests().first())[1]["content"].get<std::string>(),
                 std::string("Brief: Why bees matter"));
        // A state is told again with each progress report, so repeats in a row are folded:
        // rendering, rendering, done becomes rendering, done.
        QStringList states;
        for (const QList<QVariant>& change : changes) {
            const QString state = jobStateName(change[0].value<VideoJob>().state);
            if (states.isEmpty() || states.last() != state)
                states << state;
        }
        QCOMPARE(states, QStringList({"queued", "planning", "rendering", "done"}));

        // No plan from the agent: failed with its reason, nothing left behind.
        m_ollama->answer("/api/chat", test::TestHttpServer::json(500, R"({"error": "boom"})"));
        const auto failing =
            m_service->submit(requestOf(R"({"brief": "Why ants matter", "runtime": "ffmpeg"})"));
        const VideoJob failed = waitForEnd(failing.job.id);
        QCOMPARE(failed.state, JobState::Failed);
        QVERIFY2(failed.error.startsWith(QStringLiteral("no plan from the agent: ")),
                 qPrintable(failed.error));
        // The failed job itself stays in the store with its error; it is its folder that must not
        // exist.
        QVERIFY(!QFileInfo::exists(m_service->jobFolder(failed.id)));
    }

    void aPlanThatFailsKeepsItsCause() {
        // An agent nobody listens for: a port just given back.
        QTcpServer gone;
        // With no port given, the system picks a free one. Once it is closed, a connection to that
        // address is refused.
        QVERIFY(gone.listen(QHostAddress::LocalHost));
        const QString address = QStringLiteral("http://127.0.0.1:%1").arg(gone.serverPort());
        gone.close();
        AgentService agent(std::make_unique<OllamaClient>(address), AssetFiles::besideExecutable());
        VideoMaker maker(agent, *m_render);
        try {
            test::waitFor(maker.plan(QStringLiteral("Why bees matter"), false, QString()));
            QFAIL("planned without an agent");
        } catch (const ServiceError& error) {
            QVERIFY2(error.message().startsWith(QStringLiteral("no plan from the agent: ")),
                     qPrintable(error.message()));
            // The message gets the general prefix, but the code still tells the cause, so a caller
            // can tell an unreachable agent from other failures.
            QCOMPARE(error.code(), ErrorCode::Network);
        }
    }

    // The service is not started here, so the first job is still queued when the key comes again.
    // Repeating a key with an equal request answers the first job and adds none.
    void theSameKeyGivesTheSameJob() {
        const auto first = m_service->submit(requestOf(shortPlan), QStringLiteral("key-1"));
        const auto again = m_service->submit(requestOf(shortPlan), QStringLiteral("key-1"));
        QVERIFY(first.created);
        QVERIFY(!again.created);
        QCOMPARE(again.job.id, first.job.id);
        QCOMPARE(m_service->jobCount(), 1);
        // The same key with another request is an error. Answering the first job would hide that
        // the new request was not taken.
        QVERIFY_THROWS_EXCEPTION(IdempotencyConflict,
                                 m_service->submit(requestOf(longerPlan), QStringLiteral("key-1")));
        // The key is kept across a restart.
        open();
        QCOMPARE(m_service->submit(requestOf(shortPlan), QStringLiteral("key-1")).job.id,
                 first.job.id);
        QCOMPARE(m_service->jobCount(), 1);
    }

    void cancellingStopsTheRenderAndStartsTheNext() {
        m_service->start();
        const auto running = m_service->submit(requestOf(longerPlan));
        const auto next = m_service->submit(requestOf(shortPlan));
        // Waits for the step text and not just for the state, so that the cancel arrives while a
        // scene is being rendered.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_service->job(running.job.id)->step.startsWith(QStringLiteral("Rendering scene")),
            60000);
        // open() allows one job at a time by default, so the second waits while the first renders.
        QCOMPARE(m_service->job(next.job.id)->state, JobState::Queued);
        QCOMPARE(m_service->remove(running.job.id), JobService::Removal::Cancelled);
        QCOMPARE(m_service->job(running.job.id)->state, JobState::Cancelled);
        // The render's tools are killed and its files removed within a second.
        QElapsedTimer timer;
        timer.start();
        // The next job may put its own files in this folder before a check finds it empty, so its
        // having started counts as well.
        QTRY_VERIFY_WITH_TIMEOUT(renderFolderFiles().isEmpty() ||
                                     m_service->job(next.job.id)->state != JobState::Queued,
                                 1000);
        QVERIFY(m_service->job(next.job.id)->state != JobState::Queued);
        QVERIFY(!QFileInfo::exists(m_service->jobFolder(running.job.id)));
        QCOMPARE(waitForEnd(next.job.id).state, JobState::Done);
        // Asked again after the next job is done: a late report from the stopped render must not
        // have changed the state, nor brought the folder back.
        QCOMPARE(waitForEnd(running.job.id).state, JobState::Cancelled);
        QVERIFY(!QFileInfo::exists(m_service->jobFolder(running.job.id)));

        // A finished job is deleted with its files.
        QVERIFY(QFileInfo::exists(m_service->videoFile(next.job.id)));
        // remove() depends on the state: a running job is cancelled and can still be looked up, a
        // finished one is deleted and cannot, and a second call finds nothing.
        QCOMPARE(m_service->remove(next.job.id), JobService::Removal::Deleted);
        QVERIFY(!m_service->job(next.job.id));
        QVERIFY(!QFileInfo::exists(m_service->jobFolder(next.job.id)));
        QCOMPARE(m_service->remove(next.job.id), JobService::Removal::NotFound);
    }

    // The service is not started at first, so all three jobs stay queued while the test writes the
    // states itself.
    void aRestartKeepsTheQueueAndFailsWhatWasRunning() {
        const auto first = m_service->submit(requestOf(longerPlan));
        const auto second = m_service->submit(requestOf(shortPlan));
        const auto third = m_service->submit(requestOf(longerPlan));
        // The process ended while the first one rendered and the third was planned: as a
        // store left behind shows it.
        VideoJob planning = *m_service->job(third.job.id);
        planning.state = JobState::Planning;
        QVERIFY(m_store->update(planning));
        VideoJob left = *m_service->job(first.job.id);
        left.state = JobState::Rendering;
        left.progress = 0.4;
        QVERIFY(m_store->update(left));
        // No render has run, so the job's folder has to be made before a partial video can be put
        // in it.
        QDir().mkpath(m_service->jobFolder(first.job.id));
        QFile partial(m_service->videoFile(first.job.id));
        QVERIFY(partial.open(QIODevice::WriteOnly));
        partial.write("partial");
        partial.close();

        open();
        QCOMPARE(m_service->jobCount(), 3);
        m_service->start();
        // Read straight after start() with no waiting, so start() must have failed the interrupted
        // jobs before it returns.
        for (const QString& id : {first.job.id, third.job.id}) {
            const VideoJob interrupted = *m_service->job(id);
            QCOMPARE(interrupted.state, JobState::Failed);
            QCOMPARE(interrupted.error, QStringLiteral("interrupted"));
        }
        QVERIFY(!QFileInfo::exists(m_service->jobFolder(first.job.id)));
        // The job that was still queued is not failed with the others: it keeps its place and is
        // rendered.
        QCOMPARE(waitForEnd(second.job.id).state, JobState::Done);

        // Kept on disk as it ended.
        open();
        QCOMPARE(m_service->job(second.job.id)->state, JobState::Done);
        QCOMPARE(m_service->job(second.job.id)->result->bytes,
                 QFileInfo(m_service->videoFile(second.job.id)).size());
        QCOMPARE(m_service->job(first.job.id)->error, QStringLiteral("interrupted"));
    }

    // Another process on the store ends while it renders (an MCP session its client
    // killed): the running service fails that job within seconds, without a restart.
    void aJobWhoseProcessEndedIsFailedWhileTheServiceRuns() {
        m_service->start();
        auto other = std::make_unique<SqliteJobStore>(folder() + QStringLiteral("/jobs.sqlite"));
        VideoJob job;
        job.id = QStringLiteral("vid_elsewhere");
        job.request = requestOf(shortPlan);
        QVERIFY(other->add(job).added);
        QVERIFY(other->claimNext([](VideoJob& claimed) { claimed.state = JobState::Rendering; }));
        other.reset(); // its worker lock goes with it, as with a killed process
        // The retry macro runs the event loop between checks, which gives the running service the
        // chance to notice. Nothing here tells it that the other store is gone.
        QTRY_COMPARE_WITH_TIMEOUT(m_service->job(job.id)->state, JobState::Failed, 15000);
        QCOMPARE(m_service->job(job.id)->error, QStringLiteral("interrupted"));
    }

    void pagesAreNewestFirst() {
        QStringList ids;
        // Each id goes to the front, so ids[0] is the newest job and ids[4] the oldest, the order
        // the pages are expected in.
        for (int i = 0; i < 5; ++i)
            ids.prepend(m_service->submit(requestOf(shortPlan)).job.id);
        const auto firstPage = m_service->jobs(2);
        QVERIFY(firstPage);
        QCOMPARE(firstPage->size(), 2);
        QCOMPARE(firstPage->at(0).id, ids[0]);
        QCOMPARE(firstPage->at(1).id, ids[1]);
        // The second argument is the last id already seen, and the page begins after it: of five
        // jobs two were shown, so three are left, fewer than the 10 asked for.
        const auto rest = m_service->jobs(10, ids[1]);
        QCOMPARE(rest->size(), 3);
        QCOMPARE(rest->last().id, ids[4]);
        // An unknown id gives no page at all, which a caller can tell from an empty one.
        QVERIFY(!m_service->jobs(10, QStringLiteral("vid_unknown")));
    }
};

// Makes a main() with a QCoreApplication, so there is an event loop without a display. The moc
// file is included below because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestJobService)
#include "tst_job_service.moc"
