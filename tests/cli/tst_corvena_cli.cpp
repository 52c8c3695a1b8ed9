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
        return test::waitFor(m_runner.run(QStringLiteral(CORVENA_CLI), arguments));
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

    // A request that cannot be rendered is named, with what is wrong, before anything renders.
    void refusesABadRequestWithAClearMessage_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("message");
        QTest::newRow("nested 12,700 deep") << QByteArray(12700, '[') + QByteArray(12700, ']')
                                            << QStringLiteral("is nested deeper than 64 levels");
        QTest::newRow("invalid UTF-8") << QByteArray("[{\"title\": \"caf\xe9\"}]")
                                       << QStringLiteral("is not UTF-8 text (byte 16)");
        QTest::newRow("not JSON") << QByteArray("[{\"title\": }]")
                                  << QStringLiteral("is not JSON (byte 12)");
        QTest::newRow("not an array")
            << QByteArray("{}") << QStringLiteral("is not a JSON array of scenes");
        QTest::newRow("wrong kind") << QByteArray("[{}, {}, {\"title\": 5}]")
                                    << QStringLiteral("scene 3: \"title\" is not a text");
        QTest::newRow("entry not an object")
            << QByteArray("[{}, 7]") << QStringLiteral("scene 2 is not a JSON object");
        QTest::newRow("accent") << QByteArray("[{\"headline\": \"a\", \"accent\": \"teal\"}]")
                                << QStringLiteral("scene 1: \"accent\" is not a colour");
    }
    void refusesABadRequestWithAClearMessage() {
        QFETCH(QByteArray, request);
        QFETCH(QString, message);
        const QString path = m_env->root() + QStringLiteral("/request.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(request);
        file.close();
        const QString output = m_env->root() + QStringLiteral("/out.mp4");
        const CommandResult refused =
            corvena({QStringLiteral("render"), path, QStringLiteral("-o"), output});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.stderrText.startsWith(QStringLiteral("error: ")) &&
                     refused.stderrText.contains(message) &&
                     refused.stderrText.count(QLatin1Char('\n')) == 1,
                 qPrintable(refused.stderrText));
        QVERIFY(!QFileInfo::exists(output));
    }

    void makeReportsFailuresLikeRender() {
        // A media folder that is a link is refused; make says so in the same style as render.
        const QString media =
            m_env->tempDir() + QStringLiteral("/corvena-media-") + QString::number(::getuid());
        QVERIFY(QDir().mkpath(m_env->root() + QStringLiteral("/elsewhere")));
        QVERIFY(QFile::link(m_env->root() + QStringLiteral("/elsewhere"), media));
        const CommandResult made = corvena({QStringLiteral("make"), QStringLiteral("--sample"),
                                            QStringLiteral("-o"), m_env->root() + "/o.mp4"});
        QCOMPARE(made.exitCode, 1);
        QVERIFY2(made.stderrText.startsWith(QStringLiteral("error: ")) &&
                     !made.stderrText.contains(QStringLiteral("Error: ")),
                 qPrintable(made.stderrText));
    }
};

QTEST_GUILESS_MAIN(TestCorvenaCli)
#include "tst_corvena_cli.moc"
