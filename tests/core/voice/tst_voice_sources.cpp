/*
 * Exercises the system voice and the ElevenLabs source directly, without the settings that choose
 * between them. The system voice runs the real espeak-ng, while ElevenLabs is played by loopback
 * servers whose request logs show what was sent. Both sources take a path without an extension,
 * write the audio under it and return a clip with its path, size, length and voice, plus word
 * times where they were asked for or delivered. For both, blank text is no error: it gives no
 * clip. Other failures are thrown with a message for the user.
 */
#include "json/json_fields.h"
#include "platform/errors.h"
#include "support/isolated_environment.h"
#include "support/test_http_server.h"
#include "support/wait_for.h"
#include "tools/system_command_runner.h"
#include "voice/eleven_labs_voice_source.h"
#include "voice/system_voice_source.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace corvena;
using corvena::test::TestHttpServer;

namespace {

// Three entries for three cases: a full one with null fields, one without an id that has to be
// left out, and one whose id contains a slash and a blank and so must be encoded before it goes
// into a path.
const QByteArray voiceListing = R"({"voices": [
  {"voice_id": "21m00Tcm4TlvDq8ikWAM", "name": "Rachel", "category": "premade",
   "labels": {"accent": "american", "gender": "female"}, "description": null,
   "preview_url": "storage.example/preview.mp3", "samples": null, "settings": null},
  {"name": "No id", "category": "cloned"},
  {"voice_id": "a/b c", "name": "Slash Voice", "category": "premade", "labels": {}}]})";

// Besides being a response body, this serves as a marker: elevenLabsFailures() compares a row's
// listing with it to decide on status 401.
const QByteArray badKey =
    R"({"detail": {"status": "invalid_api_key", "message": "Invalid API key"}})";

} // namespace

class TestVoiceSources : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::IsolatedEnvironment> m_env;
    // Starts real programs, so espeak-ng and ffmpeg have to be installed for these tests.
    SystemCommandRunner m_runner;

    // Gives a path inside the test's own folder. Callers mostly pass a name without an extension,
    // because the source adds .wav, .mp3 or .txt itself.
    QString base(const QString& name) const { return m_env->root() + QLatin1Char('/') + name; }

private Q_SLOTS:
    void init() { m_env = std::make_unique<test::IsolatedEnvironment>(); }
    void cleanup() { m_env.reset(); }

    // The voice service redirecting elsewhere does not hand the other server the key.
    void redirectsElsewhereGetNoKey() {
        TestHttpServer server;
        TestHttpServer elsewhere;
        // The second server would answer the list request properly, so a source that followed the
        // redirect would return voices and not throw.
        elsewhere.answer("/v1/voices", TestHttpServer::json(200, voiceListing));
        server.answer(
            "/v1/voices",
            test::CannedAnswer{302, {{"Location", elsewhere.url("/v1/voices").toUtf8()}}, {}, {}});
        // Under HTTP a 307 asks the client to repeat the same method and body at the new place, so
        // following it would send the whole speech request there.
        server.answer(
            "/v1/text-to-speech/v/with-timestamps",
            test::CannedAnswer{307, {{"Location", elsewhere.url("/v1/tts").toUtf8()}}, {}, {}});
        ElevenLabsVoiceSource source(server.baseUrl().toString());
        QVERIFY_THROWS_EXCEPTION(
            NetworkError, test::waitFor(source.voices(m_runner, QStringLiteral("sk_secret"))));
        // How the speech request ends is left open; the request logs below decide the test.
        try {
            test::waitFor(source.synthesize(m_runner, QStringLiteral("Hi"),
                                            base(QStringLiteral("r")), QStringLiteral("v"),
                                            QStringLiteral("sk_secret")));
        } catch (const std::exception&) {
        }
        // Makes sure the first server was asked at all. Otherwise the empty log of the other one
        // would show nothing.
        QVERIFY(!server.requests().isEmpty());
        QVERIFY(elsewhere.requests().isEmpty());
    }

    void systemVoiceSpeaksIntoAWave() {
        SystemVoiceSource voice;
        QVERIFY(test::waitFor(voice.health(m_runner)));
        const QStringList voices = test::waitFor(voice.voices(m_runner, QString()));
        QVERIFY(!voices.isEmpty());

        // A folder with a quote and a blank in its name, as real user folders have.
        QDir().mkpath(base(QStringLiteral("O'Brien media")));
        // The blanks at both ends are deliberate: the text file must hold them unchanged.
        const QString text = QStringLiteral("  Bees pollinate a third of our food. ");
        const auto clip = test::waitFor(voice.synthesize(m_runner, text,
                                                         base(QStringLiteral("O'Brien media/n_0")),
                                                         std::nullopt, QStringLiteral("ignored")));
        QVERIFY(clip);
        QCOMPARE(clip->path, base(QStringLiteral("O'Brien media/n_0.wav")));
        // No voice was asked for, so the clip reports an empty name and not the name of whichever
        // default spoke.
        QCOMPARE(clip->voice, QString());
        QCOMPARE(clip->bytes, QFileInfo(clip->path).size());
        // A plain wave header takes 44 bytes, so this size means there are samples behind it.
        QVERIFY(clip->bytes > 1000);
        QVERIFY(clip->seconds > 0.5);
        QFile written(base(QStringLiteral("O'Brien media/n_0.txt")));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(written.readAll()), text); // untrimmed

        // A name from the listing is one the synthesizer accepts back.
        const auto named =
            test::waitFor(voice.synthesize(m_runner, QStringLiteral("Hello"),
                                           base(QStringLiteral("n_1")), voices.first(), QString()));
        QCOMPARE(named->voice, voices.first());
        QVERIFY(named->seconds > 0);
        // Text of nothing but white space gives no clip, and the missing text file shows that this
        // is decided before anything is written.
        QVERIFY(!test::waitFor(voice.synthesize(m_runner, QStringLiteral(" \n"),
                                                base(QStringLiteral("n_2")), std::nullopt, {})));
        QVERIFY(!QFile::exists(base(QStringLiteral("n_2.txt"))));
    }

    void systemVoiceFailures() {
        SystemVoiceSource voice;
        // espeak-ng exits 0 when it cannot write the wave file; that is still a failure.
        QDir().mkpath(base(QStringLiteral("n.wav")));
        // A folder already sits at n.wav, so the synthesizer cannot create its output there.
        try {
            test::waitFor(voice.synthesize(m_runner, QStringLiteral("Hi"),
                                           base(QStringLiteral("n")), std::nullopt, {}));
            QFAIL("unwritten wave accepted");
        } catch (const VoiceException& e) {
            // The message joins a fixed beginning with the synthesizer's own complaint, so the
            // user sees the cause.
            QVERIFY2(e.message().startsWith(QStringLiteral("System voice failed: ")) &&
                         e.message().contains(QStringLiteral("Can't write")),
                     qPrintable(e.message()));
        }
    }

    // A render's narration: espeak-ng's library says when it speaks each word, and the
    // clip's length is its samples' own.
    void systemVoiceTimesItsWords() {
        SystemVoiceSource voice;
        // Word positions must count from the start of this untrimmed text, so "Bees" is at 2.
        const QString text = QStringLiteral("  Bees pollinate a third of our food. ");
        const auto clip = test::waitFor(
            voice.synthesizeTimed(m_runner, text, base(QStringLiteral("n_0")), std::nullopt));
        QVERIFY(clip);
        QCOMPARE(clip->path, base(QStringLiteral("n_0.wav")));
        QCOMPARE(clip->bytes, QFileInfo(clip->path).size());
        // The length reported with the clip and the one measured from the finished file may differ
        // by less than 10 ms.
        QVERIFY(qAbs(clip->seconds - test::waitFor(mediaDurationSeconds(m_runner, clip->path))) <
                0.01);
        QStringList said;
        double before = 0;
        for (const SpokenWord& word : clip->words) {
            // Cuts the text from the word's position up to the next blank. A position that is off
            // by one would give a wrong word in the list compared below.
            said << text.mid(word.position).section(QLatin1Char(' '), 0, 0);
            // Words may not overlap, and each must last some time. As "before" starts at 0, no
            // word can start at a negative time.
            QVERIFY(word.start >= before && word.end > word.start);
            before = word.end;
        }
        QCOMPARE(said, (QStringList{"Bees", "pollinate", "a", "third", "of", "our", "food."}));
        QVERIFY(before <= clip->seconds);
        QVERIFY(!QFile::exists(base(QStringLiteral("n_0.txt")))); // no tool read a text file
        try {
            test::waitFor(voice.synthesizeTimed(m_runner, QStringLiteral("Hi"),
                                                base(QStringLiteral("n_1")),
                                                QStringLiteral("Nobody")));
            QFAIL("an unknown voice spoke");
        } catch (const VoiceException& e) {
            // An unknown voice is an error here, unlike with ElevenLabs, where an unknown name
            // falls back to the first listed voice.
            QCOMPARE(e.message(),
                     QStringLiteral("System voice failed: the voice Nobody does not exist"));
        }
        QVERIFY(!test::waitFor(voice.synthesizeTimed(m_runner, QStringLiteral(" \n"),
                                                     base(QStringLiteral("n_2")), std::nullopt)));
    }

    void elevenLabsListsVoices() {
        TestHttpServer server;
        server.answer("/v1/voices", TestHttpServer::json(200, voiceListing));
        ElevenLabsVoiceSource source(server.baseUrl().toString());
        QVERIFY(test::waitFor(source.voices(m_runner, QString())).isEmpty());
        QVERIFY(server.requests().isEmpty()); // no key, no request

        // The entry without an id is missing from the result, since it could not be used to ask
        // for speech.
        QCOMPARE(test::waitFor(source.voices(m_runner, QStringLiteral("key-1"))),
                 (QStringList{"Rachel", "Slash Voice"}));
        QCOMPARE(server.requests().first().header("xi-api-key"), QByteArray("key-1"));
        QCOMPARE(server.requests().first().method, QByteArray("GET"));
        // The source remembers the ids behind the names it listed, so that speech can later be
        // asked for by name.
        QCOMPARE(source.voiceIds().size(), 2);

        server.answer("/v1/voices", TestHttpServer::json(401, badKey));
        // A refused key gives an empty list and not an exception, and the ids learned before stay
        // in place.
        QVERIFY(test::waitFor(source.voices(m_runner, QStringLiteral("bad"))).isEmpty());
        QCOMPARE(source.voiceIds().size(), 2); // kept
        server.answer("/v1/voices", TestHttpServer::json(200, R"({"voices": "x"})"));
        // An answer with status 200 whose "voices" is not a list is a decoding error, which keeps
        // it apart from a key that merely has no voices.
        QVERIFY_THROWS_EXCEPTION(DecodeError,
                                 test::waitFor(source.voices(m_runner, QStringLiteral("k"))));
    }

    void elevenLabsSpeaks() {
        TestHttpServer server;
        server.answer("/v1/voices", TestHttpServer::json(200, voiceListing));
        // A real MP3 so that its duration can be measured.
        const QString mp3 = base(QStringLiteral("tone.mp3"));
        QCOMPARE(test::waitFor(m_runner.run("ffmpeg", {"-v", "error", "-f", "lavfi", "-i",
                                                       "sine=duration=1", mp3}))
                     .exitCode,
                 0);
        QFile tone(mp3);
        QVERIFY(tone.open(QIODevice::ReadOnly));
        const QByteArray audio = tone.readAll();
        // The text's characters, blanks included, each with its start and end.
        Json alignment = Json::object();
        // Three lists in step, twelve entries each: entry i holds a character, its start and its
        // end. The "H" at index 1 runs from 0.1 to 0.2.
        alignment["characters"] = {" ", "H", "i", " ", "\"", "t", "h", "e", "r", "e", "\"", " "};
        alignment["character_start_times_seconds"] = {0,    0.1, 0.2,  0.3, 0.35, 0.4,
                                                      0.45, 0.5, 0.55, 0.6, 0.7,  0.75};
        alignment["character_end_times_seconds"] = {0.1, 0.2,  0.3, 0.35, 0.4,  0.45,
                                                    0.5, 0.55, 0.6, 0.7,  0.75, 0.9};
        Json answer = Json::object();
        // The audio travels as base64 text inside the JSON answer, next to the alignment.
        answer["audio_base64"] = audio.toBase64().toStdString();
        answer["alignment"] = alignment;
        const QByteArray timed = QByteArray::fromStdString(answer.dump());
        // Both voices return the same answer, so the tests below tell them apart by the path that
        // was requested.
        server.answer("/v1/text-to-speech/a%2Fb%20c/with-timestamps",
                      TestHttpServer::json(200, timed));
        server.answer("/v1/text-to-speech/21m00Tcm4TlvDq8ikWAM/with-timestamps",
                      TestHttpServer::json(200, timed));

        ElevenLabsVoiceSource source(server.baseUrl().toString());
        // No list was fetched beforehand, so the source has to look up the name's id by itself
        // before it can speak.
        const auto clip = test::waitFor(source.synthesize(
            m_runner, QStringLiteral(" Hi \"there\" "), base(QStringLiteral("n_0")),
            QStringLiteral("Slash Voice"), QStringLiteral("key-1")));
        QCOMPARE(server.requests().size(), 2); // the listing first, then the speech
        const auto& speech = server.requests().last();
        QCOMPARE(speech.method, QByteArray("POST"));
        // The id "a/b c" must stay a single path segment: the slash becomes %2F and the blank %20.
        QCOMPARE(speech.target, QByteArray("/v1/text-to-speech/a%2Fb%20c/with-timestamps"));
        QCOMPARE(speech.header("xi-api-key"), QByteArray("key-1"));
        QCOMPARE(speech.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(speech.header("Accept"), QByteArray("application/json"));
        // Compared byte for byte, so the order of the fields counts as well. The outer blanks stay
        // and the inner quotes are escaped, which keeps the text in step with the alignment's
        // characters.
        QCOMPARE(speech.body,
                 QByteArray(
                     "{\"text\":\" Hi \\\"there\\\" \",\"model_id\":\"eleven_multilingual_v2\"}"));
        QCOMPARE(clip->path, base(QStringLiteral("n_0.mp3")));
        // The size is that of the decoded audio, not of its longer base64 form.
        QCOMPARE(clip->bytes, audio.size());
        // MP3 stores sound in whole frames with some padding, so a tone of one second does not
        // measure exactly 1.0.
        QVERIFY(qAbs(clip->seconds - 1.0) < 0.1);
        QCOMPARE(clip->voice, QStringLiteral("Slash Voice"));
        // Two words: "Hi" from its "H" to its "i", "\"there\"" from its quote to its quote.
        QCOMPARE(clip->words.size(), 2);
        // Index 0 is the leading blank, so "Hi" starts at 1; the opening quote is at 4. QCOMPARE
        // compares doubles with a small relative tolerance, so the times need not match to the
        // last bit.
        QCOMPARE(clip->words[0].position, 1);
        QCOMPARE(clip->words[0].start, 0.1);
        QCOMPARE(clip->words[0].end, 0.3);
        QCOMPARE(clip->words[1].position, 4);
        QCOMPARE(clip->words[1].start, 0.35);
        // The closing quote at index 10 ends at 0.75. The blank after it, which lasts until 0.9,
        // belongs to no word.
        QCOMPARE(clip->words[1].end, 0.75);

        // An unknown name speaks with the first listed voice but reports the name asked for.
        const auto fallback = test::waitFor(
            source.synthesize(m_runner, QStringLiteral("Hi"), base(QStringLiteral("n_1")),
                              QStringLiteral("Nobody"), QStringLiteral("key-1")));
        QCOMPARE(server.requests().last().target,
                 QByteArray("/v1/text-to-speech/21m00Tcm4TlvDq8ikWAM/with-timestamps"));
        QCOMPARE(fallback->voice, QStringLiteral("Nobody"));
        // With no name given, the first listed voice speaks and its name is reported.
        const auto rachel = test::waitFor(source.synthesize(m_runner, QStringLiteral("Hi"),
                                                            base(QStringLiteral("n_2")),
                                                            std::nullopt, QStringLiteral("key-1")));
        QCOMPARE(rachel->voice, QStringLiteral("Rachel"));
    }

    // Each row stops the speech at a different step: the missing key, the list of voices, the
    // status of the speech answer, or its content.
    void elevenLabsFailures_data() {
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<int>("speechStatus");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("error");
        QTest::newRow("no key") << voiceListing << 200 << ""
                                << "ElevenLabs needs an API key";
        QTest::newRow("no voices") << QByteArray(R"({"voices": []})") << 200 << "k"
                                   << "No ElevenLabs voices available for this key";
        // A refused list comes back empty, so it ends with the same message as a key that has no
        // voices.
        QTest::newRow("listing refused") << badKey << 200 << "k"
                                         << "No ElevenLabs voices available for this key";
        QTest::newRow("speech refused") << voiceListing << 422 << "k"
                                        << "ElevenLabs returned HTTP 422";
        // The server sends the same error body as in the 422 row. With status 200, the missing
        // audio is what gives the failure away.
        QTest::newRow("200 but no audio") << voiceListing << 200 << "k"
                                          << "ElevenLabs returned no audio";
    }
    void elevenLabsFailures() {
        QFETCH(QByteArray, listing);
        QFETCH(int, speechStatus);
        QFETCH(QString, key);
        QFETCH(QString, error);
        TestHttpServer server;
        server.answer("/v1/voices", TestHttpServer::json(listing == badKey ? 401 : 200, listing));
        server.answer(
            "/v1/text-to-speech/21m00Tcm4TlvDq8ikWAM/with-timestamps",
            TestHttpServer::json(
                speechStatus,
                R"({"detail": [{"loc": ["body", "text"], "msg": "bad", "type": "value_error"}]})"));
        ElevenLabsVoiceSource source(server.baseUrl().toString());
        try {
            test::waitFor(source.synthesize(m_runner, QStringLiteral("Hi"),
                                            base(QStringLiteral("n")), std::nullopt, key));
            // Reached only if nothing was thrown. An exception of another type is not caught here
            // and fails the test as well.
            QFAIL("speech succeeded");
        } catch (const VoiceException& e) {
            QCOMPARE(e.message(), error);
        }
        QVERIFY(!QFile::exists(base(QStringLiteral("n.mp3"))));
        // Runs for every row, the one without a key included, so blank text has to be recognised
        // before the key is checked.
        QVERIFY(!test::waitFor(source.synthesize(m_runner, QStringLiteral("  "),
                                                 base(QStringLiteral("n")), std::nullopt, key)));
    }

    void labels() {
        ElevenLabsVoiceSource cloud(QStringLiteral("http://127.0.0.1:1"));
        QCOMPARE(cloud.keyHint(),
                 QStringLiteral("Free key at https://elevenlabs.io/app/settings/api-keys"));
        QVERIFY(cloud.needsKey() && !SystemVoiceSource().needsKey());
        QVERIFY(cloud.timesWords() && SystemVoiceSource().timesWords());
        // Starts empty and not from the process environment, so a variable set on the host cannot
        // change the result.
        QProcessEnvironment environment;
        QCOMPARE(ElevenLabsVoiceSource::baseUrlFromEnvironment(environment),
                 QStringLiteral("https://api.elevenlabs.io"));
        // The trailing slash has to go, since the request paths begin with one of their own.
        environment.insert(QStringLiteral("CORVENA_ELEVENLABS_URL"),
                           QStringLiteral("http://127.0.0.1:9/"));
        QCOMPARE(ElevenLabsVoiceSource::baseUrlFromEnvironment(environment),
                 QStringLiteral("http://127.0.0.1:9"));
    }
};

QTEST_GUILESS_MAIN(TestVoiceSources)
#include "tst_voice_sources.moc"
