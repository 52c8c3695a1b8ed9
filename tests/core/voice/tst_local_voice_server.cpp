// The local voice server source against a loopback server of the test's own that answers the
// widely copied speech request with real WAV bytes (made by espeak-ng here), and lists voices.
#include "json/json_fields.h"
#include "runtimes/render_client.h"
#include "support/isolated_stores.h"
#include "support/test_http_server.h"
#include "support/wait_for.h"
#include "tools/system_command_runner.h"
#include "voice/voice_settings.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace corvena;
using corvena::test::TestHttpServer;

// Covers the local voice source alone, then as the voice of a whole render. The render test needs
// espeak-ng and ffmpeg installed, because m_runner starts real programs.
class TestLocalVoiceServer : public QObject {
    Q_OBJECT

private:
    SystemCommandRunner m_runner;

private Q_SLOTS:
    void listsItsVoices_data() {
        QTest::addColumn<int>("voicesStatus");
        QTest::addColumn<QByteArray>("voicesBody");
        QTest::addColumn<int>("modelsStatus");
        QTest::addColumn<QByteArray>("modelsBody");
        QTest::addColumn<QStringList>("voices");
        // A name listed twice comes back once, at its first place.
        QTest::newRow("voices as names")
            << 200 << QByteArray(R"({"voices": ["af_heart", "bf_emma", "af_heart"]})") << 404
            << QByteArray() << QStringList{"af_heart", "bf_emma"};
        // An entry may carry its name under "id" or under "name"; the bare 5 is neither an object
        // nor a name and is skipped.
        QTest::newRow("voices as objects")
            << 200 << QByteArray(R"({"voices": [{"id": "amy"}, {"name": "ryan"}, 5]})") << 404
            << QByteArray() << QStringList{"amy", "ryan"};
        // When the voices path answers 404, the ids of the models list serve as voices.
        QTest::newRow("models only")
            << 404 << QByteArray(R"({"detail": "Not Found"})") << 200
            << QByteArray(R"({"object": "list", "data": [{"id": "kokoro"}, {"id": "tts-1"}]})")
            << QStringList{"kokoro", "tts-1"};
        // A 404 followed by a 200 that is not JSON gives an empty list, not an exception.
        QTest::newRow("neither: a typed name")
            << 404 << QByteArray() << 200 << QByteArray("not json") << QStringList{};
    }
    void listsItsVoices() {
        QFETCH(int, voicesStatus);
        QFETCH(QByteArray, voicesBody);
        QFETCH(int, modelsStatus);
        QFETCH(QByteArray, modelsBody);
        QFETCH(QStringList, voices);
        TestHttpServer server;
        server.answer("/v1/audio/voices", TestHttpServer::json(voicesStatus, voicesBody));
        server.answer("/v1/models", TestHttpServer::json(modelsStatus, modelsBody));
        LocalVoiceSource source;
        // The added slash must not end up doubled in the request path, or the server's answers,
        // registered under exact paths, would not match.
        source.setAddress(server.baseUrl().toString() + QStringLiteral("/"));
        QCOMPARE(test::waitFor(source.voices(m_runner, QString())), voices);
        // The key passed is empty, so the request must carry no Authorization header at all.
        QVERIFY(server.requests().first().header("Authorization").isEmpty());
    }

    void narratesARender() {
        test::IsolatedStores stores;
        // The server's voice: real speech, the same clip for every request.
        const QString made = stores.env.root() + QStringLiteral("/made.wav");
        QCOMPARE(test::waitFor(m_runner.run(QStringLiteral("espeak-ng"),
                                            {QStringLiteral("-w"), made,
                                             QStringLiteral("Bees keep the fields in flower")}))
                     .exitCode,
                 0);
        QFile wav(made);
        QVERIFY(wav.open(QIODevice::ReadOnly));
        TestHttpServer server;
        server.answer("/v1/audio/voices",
                      TestHttpServer::json(200, R"({"voices": ["af_heart", "bf_emma"]})"));
        server.answer("/v1/audio/speech",
                      test::CannedAnswer{200, {{"Content-Type", "audio/wav"}}, wav.readAll(), {}});

        VoiceSettings voice(stores.preferences, stores.secrets, m_runner);
        voice.setSource(QStringLiteral("local"));
        voice.setServerAddress(server.baseUrl().toString());
        QStringList fallbacks;
        // A fallback to the system voice could still end in a finished video, so the render's
        // success alone would not show which voice spoke. The empty list checked later does.
        voice.setFallbackObserver([&](const QString& reason) { fallbacks << reason; });
        QCOMPARE(test::waitFor(voice.voices()), (QStringList{"af_heart", "bf_emma"}));

        RenderClient client(m_runner, voice);
        // One scene with two spoken lines. The title "Hook" is not among the texts sent for
        // speech.
        const Json request = Json::parse(
            R"([{"title": "Hook", "headline": "Bees matter", "subtitle": "They feed us all", "seconds": 1.5}])");
        // The render runs the real ffmpeg, so this wait gets two minutes instead of the helper's
        // default.
        const RenderResult result = test::waitFor(
            client.render(request, QStringLiteral("ffmpeg"), QString()), std::chrono::minutes(2));
        QVERIFY(fallbacks.isEmpty());
        QVERIFY(QFileInfo(result.path).size() > 0);

        // One request per sentence, in the first listed voice.
        QList<QString> inputs;
        // The log also holds the request for the voice list, which is skipped here.
        for (const auto& sent : server.requests()) {
            if (sent.path() != "/v1/audio/speech")
                continue;
            QCOMPARE(sent.method, QByteArray("POST"));
            QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
            const Json body = Json::parse(sent.body.toStdString());
            // The fallback values passed to these readers, an empty string and 0, differ from what
            // is expected, so a field missing from the body fails the comparison too.
            QCOMPARE(json::string(body, "model", QString()), QStringLiteral("tts-1"));
            QCOMPARE(json::string(body, "voice", QString()), QStringLiteral("af_heart"));
            QCOMPARE(json::string(body, "response_format", QString()), QStringLiteral("wav"));
            QCOMPARE(json::number(body, "speed", 0), 1.0);
            inputs << json::string(body, "input", QString());
        }
        // The headline gains a full stop and the subtitle is sent as written. The comparison also
        // fixes the number of requests and their order.
        QCOMPARE(inputs, (QList<QString>{"Bees matter.", "They feed us all"}));

        // Each sentence's words share its speech: both sentences' words in order, inside it.
        QCOMPARE(result.narration.size(), 1);
        const NarrationSpan& scene = result.narration.first();
        // Two words from "Bees matter" and four from "They feed us all".
        QCOMPARE(scene.words.size(), 6);
        double before = 0;
        for (const SpokenWord& word : scene.words) {
            // The small tolerance absorbs floating-point rounding where a word starts exactly at
            // the end of the one before.
            QVERIFY(word.start >= before - 1e-9 && word.end > word.start);
            before = word.end;
        }
        QVERIFY(before <= scene.spoken);
        // Word 2 is the first of the second sentence. Its position must count from the start of
        // the scene's whole text; counted from its own sentence it would be 0 and give "Bees".
        QCOMPARE(scene.text.mid(scene.words[2].position, 4), QStringLiteral("They"));
    }
};

QTEST_GUILESS_MAIN(TestLocalVoiceServer)
#include "tst_local_voice_server.moc"
