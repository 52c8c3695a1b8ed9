// Runs the built corvena command line as a process, against isolated preferences and a test
// model server.
#include "json/json_fields.h"
#include "support/isolated_environment.h"
#include "support/ollama_fixtures.h"
#include "support/wait_for.h"
#include "tools/system_command_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <unistd.h>

using namespace corvena;

class TestCorvenaCli : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::IsolatedEnvironment> m_env;
    std::unique_ptr<test::TestHttpServer> m_server;
    SystemCommandRunner m_runner;

    CommandResult corvena(const QStringList& arguments) {
        // Renders share the machine with the rest of the suite: the runner's own time-out rules.
        return test::waitFor(m_runner.run(QStringLiteral(CORVENA_CLI), arguments),
                             std::chrono::seconds(190));
    }

    QString writeFile(const QString& name, const QByteArray& content) {
        const QString path = m_env->root() + QLatin1Char('/') + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) < 0)
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // What ffprobe says about the streams and the length of a video.
    Json probe(const QString& path) {
        const CommandResult probed = test::waitFor(m_runner.run(
            QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
             QStringLiteral(
                 "stream=codec_type,codec_name,profile,width,height,pix_fmt,r_frame_rate,"
                 "sample_rate,channels,nb_frames,duration:format=duration"),
             QStringLiteral("-of"), QStringLiteral("json"), path}));
        return Json::parse(probed.stdoutText.toStdString());
    }

    // The render folder of the isolated environment.
    QString renderDir() const {
        return m_env->tempDir() + QStringLiteral("/corvena-media-%1/render").arg(getuid());
    }

    // The error stream from the "error: " line on.
    static QString errorOf(const CommandResult& result) {
        return result.stderrText.mid(result.stderrText.indexOf(QStringLiteral("error: ")));
    }

private Q_SLOTS:
    void init() {
        m_env = std::make_unique<test::IsolatedEnvironment>();
        m_server = std::make_unique<test::TestHttpServer>();
        qputenv("OLLAMA_HOST", m_server->baseUrl().toString().toUtf8());
    }
    void cleanup() {
        qunsetenv("OLLAMA_HOST");
        m_server.reset();
        m_env.reset();
    }

    void usageAndExitCodes() {
        const CommandResult help = corvena({QStringLiteral("--help")});
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.stdoutText.contains(QStringLiteral("corvena COMMAND")));
        QCOMPARE(corvena({}).exitCode, 2);
        QCOMPARE(corvena({QStringLiteral("paint")}).exitCode, 2);
        QCOMPARE(corvena({QStringLiteral("render"), QStringLiteral("r.json")}).exitCode,
                 2); // no -o
        QCOMPARE(corvena({QStringLiteral("make"), QStringLiteral("-o"), QStringLiteral("x.mp4")})
                     .exitCode,
                 2); // no brief
        QCOMPARE(corvena({"render", "r.json", "-o", "x.mp4", "--jobs", "0"}).exitCode, 2);
        QCOMPARE(corvena({"make", "--from", "b.txt", "brief", "-o", "dir"}).exitCode, 2);
        QCOMPARE(corvena({QStringLiteral("make"), QStringLiteral("b"), QStringLiteral("-o"),
                          QStringLiteral("x.mp4"), QStringLiteral("--runtime"),
                          QStringLiteral("blender")})
                     .exitCode,
                 2);
    }

    void planPrintsTheAgentsScenes() {
        m_server->answer(
            "/api/chat",
            test::ollamaChatAnswer(QStringLiteral(
                R"(Plan: [{"title": "Hook", "type": "hero_title", "seconds": 3}, {"headline": "Bye"}])")));
        const CommandResult plan =
            corvena({QStringLiteral("plan"), QStringLiteral("Why bees matter")});
        QCOMPARE(plan.exitCode, 0);
        const Json scenes = Json::parse(plan.stdoutText.toStdString());
        QCOMPARE(scenes.size(), size_t(2));
        QCOMPARE(QString::fromStdString(scenes[0].dump()),
                 QStringLiteral(
                     R"({"id":"gen_0","type":"hero_title","title":"Hook","start":0.0,"end":3.0,)"
                     R"("accent":4280472558,"headline":"","subtitle":""})"));
        QCOMPARE(test::chatMessages(m_server->requests().first())[1]["content"].get<std::string>(),
                 std::string("Brief: Why bees matter"));
    }

    void planWithoutAnAgent() {
        m_server->close();
        const CommandResult failed = corvena({QStringLiteral("plan"), QStringLiteral("bees")});
        QCOMPARE(failed.exitCode, 1);
        QVERIFY2(failed.stderrText.startsWith(QStringLiteral("error: ")),
                 qPrintable(failed.stderrText));
        const CommandResult sample =
            corvena({QStringLiteral("plan"), QStringLiteral("--sample"), QStringLiteral("bees")});
        QCOMPARE(sample.exitCode, 0);
        const Json scenes = Json::parse(sample.stdoutText.toStdString());
        QCOMPARE(scenes.size(), size_t(5));
        QCOMPARE(scenes[0]["id"].get<std::string>(), std::string("world-hook"));
    }

    void settingsKeepKeysProtected() {
        QCOMPARE(corvena({"settings", "set", "voice-source", "elevenlabs"}).exitCode, 0);
        QCOMPARE(corvena({"settings", "get", "voice-source"}).stdoutText,
                 QStringLiteral("elevenlabs\n"));
        QCOMPARE(
            corvena({"settings", "set", "voice-key", "elevenlabs", "sk_cli_secret_5678"}).exitCode,
            0);
        QCOMPARE(corvena({"settings", "get", "voice-key", "elevenlabs"}).stdoutText,
                 QStringLiteral("set, ending in 5678\n"));
        QCOMPARE(corvena({"settings", "set", "image-source", "pexels"}).exitCode, 0);
        QCOMPARE(corvena({"settings", "set", "image-key", "pexels", "px_cli_secret_abcd"}).exitCode,
                 0);
        QCOMPARE(corvena({"settings", "get", "image-key", "pexels"}).stdoutText,
                 QStringLiteral("set, ending in abcd\n"));
        QCOMPARE(corvena({"settings", "get", "image-key", "none"}).stdoutText,
                 QStringLiteral("not set\n"));
        QCOMPARE(corvena({"settings", "get", "colour"}).exitCode, 2);

        QFile file(m_env->configHome() + QStringLiteral("/Corvena/Corvena Studio.ini"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        QVERIFY(stored.contains("voice_source=elevenlabs"));
        QVERIFY(!stored.contains("sk_cli_secret") && !stored.contains("px_cli_secret"));
    }

    void rendersARequestToAFile() {
        const QString request = m_env->root() + QStringLiteral("/request.json");
        QFile file(request);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            R"([{"title": "Close", "type": "text_card", "headline": "Thanks", "seconds": 1.5, "accent": "34d399"}])");
        file.close();
        const QString output = m_env->root() + QStringLiteral("/out.mp4");
        const CommandResult rendered =
            corvena({QStringLiteral("render"), request, QStringLiteral("-o"), output});
        QCOMPARE(rendered.exitCode, 0);
        const Json printed = Json::parse(rendered.stdoutText.toStdString());
        QCOMPARE(QString::fromStdString(printed["path"].get<std::string>()), output);
        QCOMPARE(printed["bytes"].get<qint64>(), QFileInfo(output).size());
        QVERIFY(printed["seconds"].get<double>() >= 1.5);
        QVERIFY(rendered.stderrText.contains(QStringLiteral("Rendering scene 1 of 1")));

        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(R"([{"headline": 5}])");
        file.close();
        const CommandResult bad =
            corvena({QStringLiteral("render"), request, QStringLiteral("-o"), output});
        QCOMPARE(bad.exitCode, 1);
        QVERIFY(bad.stderrText.startsWith(QStringLiteral("error: ")));
    }

    // Three short narrated scenes, encoded one at a time and all at once.
    void jobsGiveTheSerialVideo() {
        const QString request = writeFile(
            QStringLiteral("request.json"),
            R"([{"title": "One", "headline": "First", "seconds": 1.5},)"
            R"( {"type": "stat_card", "headline": "42", "seconds": 1.5, "accent": "#F59E0B"},)"
            R"( {"subtitle": "Last words", "seconds": 2}])");
        QList<Json> printed;
        QList<Json> probes;
        for (const char* jobs : {"1", "3"}) {
            const QString output = m_env->root() + QStringLiteral("/jobs_%1.mp4").arg(jobs);
            const CommandResult rendered =
                corvena({QStringLiteral("render"), request, QStringLiteral("-o"), output,
                         QStringLiteral("--jobs"), QLatin1String(jobs)});
            QVERIFY2(rendered.exitCode == 0, qPrintable(rendered.stderrText));
            printed << Json::parse(rendered.stdoutText.toStdString());
            probes << probe(output);
        }
        QCOMPARE(printed[1]["seconds"].get<double>(), printed[0]["seconds"].get<double>());
        QCOMPARE(probes[0]["streams"].size(), size_t(2));
        QCOMPARE(QString::fromStdString(probes[1].dump()),
                 QString::fromStdString(probes[0].dump()));
    }

    void aFailingClipFailsTheRenderAndLeavesNoOutput() {
        // The middle scene's accent is no colour: only its clip fails.
        const QString request = writeFile(
            QStringLiteral("request.json"),
            R"([{"headline": "One", "seconds": 1.5}, {"headline": "Two", "accent": "zzzzzz"},)"
            R"( {"headline": "Three", "seconds": 1.5}])");
        QStringList errors;
        for (const char* jobs : {"1", "3"}) {
            const QString output = m_env->root() + QStringLiteral("/failed_%1.mp4").arg(jobs);
            const CommandResult failed =
                corvena({QStringLiteral("render"), request, QStringLiteral("-o"), output,
                         QStringLiteral("--jobs"), QLatin1String(jobs)});
            QCOMPARE(failed.exitCode, 1);
            QVERIFY(failed.stdoutText.isEmpty());
            QVERIFY2(errorOf(failed).startsWith(QStringLiteral("error: ffmpeg failed: ")),
                     qPrintable(failed.stderrText));
            errors << errorOf(failed);
            QVERIFY(!QFileInfo::exists(output));
            QVERIFY(!QFileInfo::exists(renderDir() + QStringLiteral("/clip_1.mp4")));
            QVERIFY(!QFileInfo::exists(renderDir() + QStringLiteral("/render.mp4")));
        }
        QCOMPARE(errors[1], errors[0]);
    }

    // A batch with an empty line, a brief the agent fails on and two good ones.
    void makesABatchFromAFile() {
        const auto plan = [](const char* headline) {
            return test::ollamaChatAnswer(
                QStringLiteral(R"([{"title": "Hook", "headline": "%1", "seconds": 1.5}])")
                    .arg(QLatin1String(headline)));
        };
        m_server->answerInTurn(
            "/api/chat",
            {plan("Bees"),
             test::TestHttpServer::json(404, R"({"error": "model 'qwen2.5:latest' not found"})"),
             plan("Sea")});
        const QString briefs =
            writeFile(QStringLiteral("briefs.txt"),
                      "Why bees matter\n\n   \nThe broken one\nThe sea, told fast\n");
        const QString dir = m_env->root() + QStringLiteral("/videos");
        const CommandResult made =
            corvena({QStringLiteral("make"), QStringLiteral("--from"), briefs, QStringLiteral("-o"),
                     dir, QStringLiteral("--jobs"), QStringLiteral("2")});
        QCOMPARE(made.exitCode, 1);
        QCOMPARE(m_server->requests().size(), 3);

        const QStringList lines = made.stdoutText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        const Json first = Json::parse(lines[0].toStdString());
        const Json last = Json::parse(lines[1].toStdString());
        QCOMPARE(first["brief"].get<std::string>(), std::string("Why bees matter"));
        QCOMPARE(QString::fromStdString(first["path"].get<std::string>()),
                 dir + QStringLiteral("/why-bees-matter.mp4"));
        QCOMPARE(last["brief"].get<std::string>(), std::string("The sea, told fast"));
        QCOMPARE(QString::fromStdString(last["path"].get<std::string>()),
                 dir + QStringLiteral("/the-sea-told-fast.mp4"));
        for (const Json& video : {first, last}) {
            const QFileInfo file(QString::fromStdString(video["path"].get<std::string>()));
            QCOMPARE(video["bytes"].get<qint64>(), file.size());
            QVERIFY(video["seconds"].get<double>() >= 1.5);
        }
        QCOMPARE(QDir(dir).entryList(QDir::Files).size(), 2);

        const QString err = made.stderrText;
        QVERIFY2(
            err.contains(QStringLiteral("ok: ") + dir + QStringLiteral("/why-bees-matter.mp4\n")),
            qPrintable(err));
        QVERIFY(err.contains(QStringLiteral("failed: The broken one: no plan from the agent: ")));
        QVERIFY(err.contains(QStringLiteral("ok: ") + dir +
                             QStringLiteral("/the-sea-told-fast.mp4\n")));
        QVERIFY(err.endsWith(QStringLiteral("2 of 3 videos made\n")));
    }
};

QTEST_GUILESS_MAIN(TestCorvenaCli)
#include "tst_corvena_cli.moc"
