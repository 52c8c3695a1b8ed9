// Runs the built corvena command line as a process, against isolated preferences and a test
// model server.
#include "json/json_fields.h"
#include "support/caption_files.h"
#include "support/isolated_environment.h"
#include "support/ollama_fixtures.h"
#include "support/wait_for.h"
#include "tools/system_command_runner.h"

#include <QFile>
#include <QFileInfo>
#include <QSize>
#include <QTest>

using namespace corvena;

class TestCorvenaCli : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::IsolatedEnvironment> m_env;
    std::unique_ptr<test::TestHttpServer> m_server;
    SystemCommandRunner m_runner;

    CommandResult corvena(const QStringList& arguments) {
        return test::waitFor(m_runner.run(QStringLiteral(CORVENA_CLI), arguments),
                             std::chrono::minutes(2));
    }

    QString readText(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QSize videoSize(const QString& path) {
        const CommandResult probe = test::waitFor(m_runner.run(
            QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                        "stream=width,height", "-of", "csv=p=0", path}));
        const QStringList sides = probe.stdoutText.trimmed().split(QLatin1Char(','));
        return QSize(sides.value(0).toInt(), sides.value(1).toInt());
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
        QCOMPARE(corvena({QStringLiteral("make"), QStringLiteral("b"), QStringLiteral("-o"),
                          QStringLiteral("x.mp4"), QStringLiteral("--runtime"),
                          QStringLiteral("blender")})
                     .exitCode,
                 2);
    }

    void captionAndFormatOptions_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("a format of another runtime")
            << QStringList{"render", "r.json", "-o", "x.mp4", "--format", "9:16"};
        QTest::newRow("burned captions of another runtime")
            << QStringList{"make", "b", "-o", "x.mp4", "--runtime", "ffmpeg", "--burn-captions"};
        QTest::newRow("an unknown format") << QStringList{
            "render", "r.json", "-o", "x.mp4", "--runtime", "native", "--format", "4:3"};
        QTest::newRow("an unknown caption format")
            << QStringList{"render", "r.json", "-o", "x.mp4", "--captions", "srt,ass"};
        QTest::newRow("no caption list")
            << QStringList{"render", "r.json", "-o", "x.mp4", "--captions"};
    }
    void captionAndFormatOptions() {
        QFETCH(QStringList, arguments);
        const CommandResult result = corvena(arguments);
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.stderrText.contains(QStringLiteral("corvena: ")),
                 qPrintable(result.stderrText));
    }

    void renderWritesTheCaptionsAskedFor() {
        const QString request = m_env->root() + QStringLiteral("/request.json");
        QFile file(request);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"([{"title": "Close", "headline": "A < B & C --> D", "seconds": 1.5}])");
        file.close();
        const QString output = m_env->root() + QStringLiteral("/out.mp4");
        const CommandResult rendered =
            corvena({"render", request, "-o", output, "--captions", "srt"});
        QCOMPARE(rendered.exitCode, 0);
        const QString srt = m_env->root() + QStringLiteral("/out.srt");
        const Json printed = Json::parse(rendered.stdoutText.toStdString());
        QVERIFY(printed["captions"] == Json::array({json::toStd(srt)}));
        QVERIFY(!QFileInfo::exists(m_env->root() + QStringLiteral("/out.vtt")));
        const test::ReadCaptions read = test::readSrt(readText(srt));
        QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
        QCOMPARE(read.cues.size(), 1);
        QCOMPARE(read.cues[0].text, QStringLiteral("A < B & C --> D"));
        QCOMPARE(read.cues[0].startMs, 0);
        // Without --captions, render writes none.
        QFile::remove(srt);
        QCOMPARE(corvena({"render", request, "-o", output}).exitCode, 0);
        QVERIFY(!QFileInfo::exists(srt));
    }

    void makeWritesCaptionsAndTheFormat() {
        // make writes both caption files unless told otherwise; the native renderer paints the
        // format asked for, with the captions burned in.
        m_server->answer("/api/chat",
                         test::ollamaChatAnswer(QStringLiteral(
                             R"([{"title": "Hook", "headline": "Bees matter", )"
                             R"("subtitle": "more than you think", "seconds": 1.5}])")));
        const QString output = m_env->root() + QStringLiteral("/square.mp4");
        const CommandResult made = corvena({"make", "Why bees matter", "-o", output, "--runtime",
                                            "native", "--format", "1:1", "--burn-captions"});
        QVERIFY2(made.exitCode == 0, qPrintable(made.stderrText));
        QCOMPARE(videoSize(output), QSize(1080, 1080));
        const test::ReadCaptions srt =
            test::readSrt(readText(m_env->root() + QStringLiteral("/square.srt")));
        const test::ReadCaptions vtt =
            test::readWebVtt(readText(m_env->root() + QStringLiteral("/square.vtt")));
        QVERIFY2(srt.error.isEmpty() && vtt.error.isEmpty(), qPrintable(srt.error + vtt.error));
        QCOMPARE(srt.cues.size(), 1);
        QCOMPARE(vtt.cues.size(), 1);
        QCOMPARE(srt.cues[0].text, QStringLiteral("Bees matter. more than you think"));
        QCOMPARE(vtt.cues[0].endMs, srt.cues[0].endMs);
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

    void rendersNatively() {
        const QString request = m_env->root() + QStringLiteral("/request.json");
        QFile file(request);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            R"([{"title": "Close", "type": "text_card", "seconds": 1.5, "accent": "34d399"}])");
        file.close();
        const QString output = m_env->root() + QStringLiteral("/native.mp4");
        const CommandResult rendered =
            corvena({"render", request, "-o", output, "--runtime", "native"});
        QCOMPARE(rendered.exitCode, 0);
        const Json printed = Json::parse(rendered.stdoutText.toStdString());
        QCOMPARE(QString::fromStdString(printed["path"].get<std::string>()), output);
        QCOMPARE(printed["bytes"].get<qint64>(), QFileInfo(output).size());
        QVERIFY(std::abs(printed["seconds"].get<double>() - 1.5) < 1e-9);
        QVERIFY(rendered.stderrText.contains(QStringLiteral("Rendering scene 1 of 1")));

        // A failed render leaves the file it would have replaced as it was.
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(R"([{"title": "Close", "accent": "not a colour"}])");
        file.close();
        const CommandResult bad = corvena({"render", request, "-o", output, "--runtime", "native"});
        QCOMPARE(bad.exitCode, 1);
        QVERIFY2(bad.stderrText.contains(QStringLiteral("not six hexadecimal digits")),
                 qPrintable(bad.stderrText));
        QCOMPARE(QFileInfo(output).size(), printed["bytes"].get<qint64>());

        // An encoder that cannot write its file ends the render with its own words.
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(R"([{"title": "Close", "seconds": 1.5}])");
        file.close();
        const QString nowhere = m_env->root() + QStringLiteral("/missing/folder/out.mp4");
        const CommandResult failed =
            corvena({"render", request, "-o", nowhere, "--runtime", "native"});
        QCOMPARE(failed.exitCode, 1);
        QVERIFY2(failed.stderrText.contains(QStringLiteral("\nerror: ffmpeg failed: ")),
                 qPrintable(failed.stderrText));
        QVERIFY(!QFileInfo::exists(nowhere + QStringLiteral(".part")));
    }
};

QTEST_GUILESS_MAIN(TestCorvenaCli)
#include "tst_corvena_cli.moc"
