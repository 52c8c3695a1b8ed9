/*
 * Runs real programs through SystemCommandRunner and checks how each way of ending reaches the
 * caller. A finished run gives a result with its exit code, while a timeout, a missing tool or a
 * vanished owner throws. spawn reports nothing back, and launch answers only whether the program
 * got going. The slots need a Unix shell, and some need ffmpeg, ffprobe and espeak-ng installed.
 */
#include "platform/errors.h"
#include "platform/probe_duration.h"
#include "support/isolated_environment.h"
#include "support/wait_for.h"
#include "tools/system_command_runner.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>

using namespace corvena;
using namespace std::chrono_literals;

class TestSystemCommandRunner : public QObject {
    Q_OBJECT

private:
    SystemCommandRunner m_runner;

    // Blocks until the run ends and lets its exception through, which the checks for thrown errors
    // rely on.
    CommandResult run(const QString& program, const QStringList& arguments,
                      RunOptions options = {}) {
        return test::waitFor(m_runner.run(program, arguments, options));
    }

private Q_SLOTS:
    void silentToolGivesEmptyOutputs() {
        const CommandResult result = run(QStringLiteral("true"), {});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.stdoutText, QString());
        QCOMPARE(result.stderrText, QString());
    }

    void collectsBothStreamsAndTheExitCode() {
        test::IsolatedEnvironment env;
        RunOptions options;
        // The script sends pwd to standard error, so one comparison covers both the working
        // directory and that stream.
        options.workingDirectory = env.root();
        // cat returns at once: its standard input is closed.
        const CommandResult result =
            run(QStringLiteral("sh"),
                {QStringLiteral("-c"), QStringLiteral("cat; printf 'out ☕'; pwd >&2; exit 3"),
                 QStringLiteral("ignored")},
                options);
        // A non-zero exit code is part of the result and does not throw.
        QCOMPARE(result.exitCode, 3);
        QCOMPARE(result.stdoutText, QStringLiteral("out ☕"));
        // Trimmed because pwd ends its output with a line break.
        QCOMPARE(result.stderrText.trimmed(), env.root());
    }

    void childrenGetTheWidenedPath() {
        const QString path =
            run(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("printf %s \"$PATH\"")})
                .stdoutText;
        QCOMPARE(path, m_runner.profile().widenedPath(QProcessEnvironment::systemEnvironment()));
        QVERIFY(path.split(QLatin1Char(':')).contains(QStringLiteral("/snap/bin")));
    }

    void timeOutAndMissingTool() {
        RunOptions options;
        // Far shorter than the 5 s sleep, so only the timeout can end this run.
        options.timeout = 200ms;
        QVERIFY_THROWS_EXCEPTION(TimeoutError,
                                 run(QStringLiteral("sleep"), {QStringLiteral("5")}, options));
        QVERIFY_THROWS_EXCEPTION(ProcessError, run(QStringLiteral("corvena-no-such-tool"), {}));
    }

    void aRunEndsWithItsOwnerOrStopAll() {
        // The owner goes away: the tool is killed and the run fails.
        auto owner = std::make_unique<QObject>();
        RunOptions options;
        options.owner = owner.get();
        auto owned = m_runner.run(QStringLiteral("sleep"), {QStringLiteral("30")}, options);
        // Fires while waitFor below is waiting, so the owner disappears in the middle of the run.
        QTimer::singleShot(100ms, this, [&owner] { owner.reset(); });
        try {
            test::waitFor(std::move(owned));
            QFAIL("the run outlived its owner");
        } catch (const ProcessError& e) {
            QCOMPARE(e.message(), QStringLiteral("sleep was stopped: its owner is gone"));
        }

        // stopAll kills what runs and refuses what comes after.
        SystemCommandRunner stopping;
        // This run has no owner, so only stopAll can end it before the 30 s are over.
        auto running = stopping.run(QStringLiteral("sleep"), {QStringLiteral("30")});
        QTimer::singleShot(100ms, this, [&stopping] { stopping.stopAll(); });
        // Unlike a run whose owner has gone, this one returns normally, with -1 as its exit code.
        QCOMPARE(test::waitFor(std::move(running)).exitCode, -1); // killed
        QVERIFY_THROWS_EXCEPTION(ProcessError,
                                 test::waitFor(stopping.run(QStringLiteral("true"), {})));
    }

    void aRunEndsWithItsRunner() {
        // At quit the event loop is gone: a run still waiting must end inside the runner's
        // destructor, or its coroutine (and all that awaits it) would stay pending for good.
        auto runner = std::make_unique<SystemCommandRunner>();
        auto running = runner->run(QStringLiteral("sleep"), {QStringLiteral("30")});
        // Gives the tool time to start, so the destructor meets a live process.
        QTest::qWait(100);
        runner.reset();
        // Checked with no event loop turn after the reset, so the run can only have ended inside
        // the destructor.
        QVERIFY(running.isReady());
        QVERIFY_THROWS_EXCEPTION(ProcessError, test::waitFor(std::move(running)));
    }

    // Looks on the real machine, so both tools must be installed for this slot to pass.
    void existsFindsRealTools() {
        QVERIFY(test::waitFor(m_runner.exists(QStringLiteral("ffmpeg"))));
        QVERIFY(test::waitFor(m_runner.exists(QStringLiteral("espeak-ng"))));
        QVERIFY(!test::waitFor(m_runner.exists(QStringLiteral("corvena-made-up-tool"))));
    }

    // Only a finite length above 0 is a length: QString::toDouble also reads "inf" and "nan".
    void readsProbeOutput_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<double>("seconds");
        QTest::newRow("seconds") << "1.500000\n" << 1.5;
        // 0 stands for an unknown length, whatever the reason the text could not be used.
        QTest::newRow("N/A") << "N/A\n" << 0.0;
        QTest::newRow("negative") << "-2" << 0.0;
        QTest::newRow("inf") << "inf\n" << 0.0;
        QTest::newRow("nan") << "nan" << 0.0;
        // Beyond the range of a double, whose largest value is about 1.8e308, so it is no finite
        // length either.
        QTest::newRow("huge exponent") << "1e999" << 0.0;
    }
    void readsProbeOutput() {
        QFETCH(QString, output);
        QFETCH(double, seconds);
        QCOMPARE(probeDurationSeconds(output), seconds);
    }

    void measuresMediaWithFfprobe() {
        test::IsolatedEnvironment env;
        const QString wav = env.root() + QStringLiteral("/tone.wav");
        const CommandResult made =
            run(QStringLiteral("ffmpeg"),
                {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1.5", wav});
        QCOMPARE(made.exitCode, 0);
        QCOMPARE(test::waitFor(mediaDurationSeconds(m_runner, wav)), 1.5);
        // A missing file and a file that is not media both give 0 instead of throwing, so callers
        // need only test for a length above 0.
        QCOMPARE(test::waitFor(
                     mediaDurationSeconds(m_runner, env.root() + QStringLiteral("/missing.wav"))),
                 0.0);
        QFile text(env.root() + QStringLiteral("/not-media.wav"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("hello");
        text.close();
        QCOMPARE(test::waitFor(mediaDurationSeconds(m_runner, text.fileName())), 0.0);
    }

    void spawnReturnsAtOnceAndRunsDetached() {
        test::IsolatedEnvironment env;
        const QString marker = env.root() + QStringLiteral("/spawned");
        // With sh -c, the first argument after the script becomes $0, which is how the marker's
        // path reaches touch without being quoted into the script.
        m_runner.spawn(QStringLiteral("sh"),
                       {QStringLiteral("-c"), QStringLiteral("sleep 0.2; touch \"$0\""), marker});
        // The script sleeps 0.2 s before touching the marker, so a spawn that waited for it would
        // fail here.
        QVERIFY(!QFile::exists(marker));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 5000);
        m_runner.spawn(QStringLiteral("corvena-no-such-tool"), {}); // only logged
    }

    // A launcher that fails at once says so; one still running after the moment is left to run.
    void launchTellsAQuickFailureFromALongRun_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("launched");
        QTest::newRow("succeeds") << "exit 0" << true;
        QTest::newRow("fails at once") << "exit 3" << false;
        // Sleeps 0.6 s, twice the 300 ms moment given to launch, so it is still running when
        // launch answers.
        QTest::newRow("still running") << "sleep 0.6; touch \"$0\"" << true;
    }
    void launchTellsAQuickFailureFromALongRun() {
        QFETCH(QString, script);
        test::IsolatedEnvironment env;
        const QString marker = env.root() + QStringLiteral("/launched");
        QElapsedTimer clock;
        clock.start();
        // QTEST compares the answer with the "launched" column of the current row.
        QTEST(test::waitFor(m_runner.launch(QStringLiteral("sh"),
                                            {QStringLiteral("-c"), script, marker}, 300ms)),
              "launched");
        QVERIFY(clock.elapsed() < 3000);
        // The marker appears only if the script lived through its whole sleep, well after launch
        // had returned.
        if (script.startsWith(QLatin1String("sleep"))) // not killed after the moment
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 5000);
    }

    // launch answers false for a tool that does not exist, where run throws a ProcessError.
    void launchOfAMissingTool() {
        QVERIFY(!test::waitFor(m_runner.launch(QStringLiteral("corvena-no-such-tool"), {}, 300ms)));
    }
};

QTEST_GUILESS_MAIN(TestSystemCommandRunner)
#include "tst_system_command_runner.moc"
