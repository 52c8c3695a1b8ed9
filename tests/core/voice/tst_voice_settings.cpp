/*
 * Checks how voice settings are stored and read back, how speech moves from a chosen source to the
 * system voice, and how TtsClient names and plays the resulting files. init() gives each test
 * fresh stores, and a test that builds a second VoiceSettings on them sees what was really
 * written. Speech comes from the real espeak-ng, while the cloud service is a closed port or a
 * loopback server. A cloud failure ends in a clip from the system voice; a failure of the system
 * voice itself reaches the caller as an exception.
 */
#include "platform/errors.h"
#include "platform/ini_preferences.h"
#include "platform/secret_box.h"
#include "support/fake_command_runner.h"
#include "support/isolated_stores.h"
#include "support/test_http_server.h"
#include "support/wait_for.h"
#include "tools/system_command_runner.h"
#include "voice/tts_client.h"
#include "voice/voice_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace corvena;

class TestVoiceSettings : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::IsolatedStores> m_stores;
    SystemCommandRunner m_runner;

    // Builds a new object on the current stores without loading it. Two calls within a test act
    // like two runs of the program over the same settings file. The result is a local in each
    // test, so it is gone before cleanup() drops the stores.
    std::unique_ptr<VoiceSettings> settings() {
        // The cloud base points at a closed port: any ElevenLabs call fails fast.
        return std::make_unique<VoiceSettings>(m_stores->preferences, m_stores->secrets, m_runner,
                                               PlatformProfile::host(),
                                               QStringLiteral("http://127.0.0.1:1"));
    }

private Q_SLOTS:
    void init() { m_stores = std::make_unique<test::IsolatedStores>(); }
    void cleanup() { m_stores.reset(); }

    void defaultsWithNothingStored() {
        auto voice = settings();
        voice->load();
        // With nothing stored, the selection is the system voice, and keys and voice names read as
        // empty strings.
        QCOMPARE(voice->selectedId(), QStringLiteral("system"));
        QCOMPARE(voice->selected().id(), QStringLiteral("system"));
        QCOMPARE(voice->keyFor(QStringLiteral("elevenlabs")), QString());
        QCOMPARE(voice->voiceNameFor(QStringLiteral("system")), QString());
        QVERIFY(!test::waitFor(voice->voices()).isEmpty()); // the installed system voices
        // The order of the sources is part of what is checked, because the lines below pick them
        // by index.
        QCOMPARE(voice->sources().size(), size_t(3));
        QCOMPARE(voice->sources()[1]->id(), QStringLiteral("elevenlabs"));
        QCOMPARE(voice->sources()[2]->id(), QStringLiteral("local"));
        QCOMPARE(voice->localSource().address(), QStringLiteral("http://127.0.0.1:8880"));
    }

    void readsStoredValuesOnce() {
        // No source has this id. selectedId() keeps the stored text, while selected() resolves to
        // the system source, so callers still get one that works.
        m_stores->preferences.setValue(QStringLiteral("voice_source"), QStringLiteral("piper"));
        // Values that are not strings are read as text: the number becomes "5" and the boolean
        // becomes "true".
        m_stores->preferences.setValue(QStringLiteral("voice_keys"),
                                       QStringLiteral(R"({"elevenlabs": 5, "x": true})"));
        m_stores->preferences.setValue(QStringLiteral("voice_names"),
                                       QStringLiteral(R"({"system": "en-gb"})"));
        auto voice = settings();
        voice->load();
        QCOMPARE(voice->selectedId(), QStringLiteral("piper")); // kept, though unknown
        QCOMPARE(voice->selected().id(), QStringLiteral("system"));
        QCOMPARE(voice->keyFor(QStringLiteral("elevenlabs")),
                 QStringLiteral("5")); // an old plain store
        QCOMPARE(voice->keyFor(QStringLiteral("x")), QStringLiteral("true"));
        QCOMPARE(voice->voiceNameFor(QStringLiteral("system")), QStringLiteral("en-gb"));

        // The store now says "elevenlabs", but the second load() on the same object returns the
        // first result. Code that wants to see a changed store needs a new object, as made further
        // down.
        m_stores->preferences.setValue(QStringLiteral("voice_source"),
                                       QStringLiteral("elevenlabs"));
        voice->load();
        QCOMPARE(voice->selectedId(), QStringLiteral("piper")); // loaded once, never again

        // Keys that cannot be parsed do not stop the load: the key reads as empty, while the
        // source, stored separately, still takes effect.
        m_stores->preferences.setValue(QStringLiteral("voice_keys"), QStringLiteral("not json"));
        auto fresh = settings();
        fresh->load();
        QVERIFY(fresh->loaded());
        QCOMPARE(fresh->keyFor(QStringLiteral("elevenlabs")), QString());
        QCOMPARE(fresh->selectedId(), QStringLiteral("elevenlabs"));
    }

    void keysAreStoredProtected() {
        auto voice = settings();
        voice->setKey(QStringLiteral("elevenlabs"), QStringLiteral("sk_live_0123456789abcdef"));
        voice->setSource(QStringLiteral("elevenlabs"));
        // The file is read while the settings object is still alive, so the setters must have
        // written through by now and not wait for destruction.
        const QByteArray file = m_stores->settingsFile();
        // The entry's name stays readable in the file; its value carries the protection prefix and
        // must not contain the key's clear text.
        QVERIFY(file.contains("voice_keys="));
        QVERIFY(file.contains("enc1:"));
        QVERIFY(!file.contains("sk_live_0123456789abcdef"));
        // A second object has nothing in memory, so getting the key back shows that the stored
        // form can be turned into the original again.
        auto reread = settings();
        reread->load();
        QCOMPARE(reread->keyFor(QStringLiteral("elevenlabs")),
                 QStringLiteral("sk_live_0123456789abcdef"));
        QCOMPARE(reread->selected().id(), QStringLiteral("elevenlabs"));
    }

    void cloudFailureFallsBackToTheSystemVoice() {
        auto voice = settings();
        voice->setSource(QStringLiteral("elevenlabs")); // and no key
        // The path is given without an extension, and the source that ends up speaking adds its
        // own. Here that is the system voice, hence .wav.
        const auto clip = test::waitFor(voice->synthesize(
            QStringLiteral("Hello bees"), m_stores->env.root() + QStringLiteral("/n_0"),
            QStringLiteral("Rachel")));
        QVERIFY(clip);
        QCOMPARE(clip->path, m_stores->env.root() + QStringLiteral("/n_0.wav"));
        // "Rachel" was meant for the cloud source and is not handed on to the system voice.
        QCOMPARE(clip->voice, QString()); // the system default voice
        QVERIFY(clip->seconds > 0);
    }

    void cloudAnswerThatIsNoAudioFallsBack() {
        // ElevenLabs answers 200 with a body that is no audio: the system voice speaks instead.
        test::TestHttpServer server;
        // Maps the name Rachel to the id v1, which is the id in the speech path answered below.
        server.answer("/v1/voices",
                      test::TestHttpServer::json(
                          200, R"({"voices": [{"voice_id": "v1", "name": "Rachel"}]})"));
        server.answer("/v1/text-to-speech/v1/with-timestamps",
                      test::TestHttpServer::json(200, R"({"detail": "quota exceeded"})"));
        VoiceSettings voice(m_stores->preferences, m_stores->secrets, m_runner,
                            PlatformProfile::host(), server.baseUrl().toString());
        voice.setSource(QStringLiteral("elevenlabs"));
        voice.setKey(QStringLiteral("elevenlabs"), QStringLiteral("sk_test"));
        QStringList reasons;
        // Collects every reason, so the comparison at the end shows both its wording and that the
        // observer was told once.
        voice.setFallbackObserver([&](const QString& reason) { reasons << reason; });
        const QString base = m_stores->env.root() + QStringLiteral("/n_0");
        const auto clip = test::waitFor(
            voice.synthesize(QStringLiteral("Hello bees"), base, QStringLiteral("Rachel")));
        QVERIFY(clip);
        QCOMPARE(clip->path, base + QStringLiteral(".wav"));
        QVERIFY(clip->seconds > 0);
        // The cloud source's own file name must not appear, since the answer held no audio to put
        // into it.
        QVERIFY(!QFile::exists(base + QStringLiteral(".mp3")));
        QCOMPARE(reasons, QStringList{QStringLiteral("ElevenLabs returned no audio")});
    }

    void settingsDestroyedWhileTheCloudAnswersEndQuietly() {
        // The shell signs out while the cloud voice is being asked: the pending narration ends
        // with an error and touches neither the gone settings nor their sources.
        test::TestHttpServer server;
        // The 300 ms delay holds the voice list back long enough for the settings to be destroyed
        // between the request and its answer.
        server.answer("/v1/voices",
                      test::CannedAnswer{200,
                                         {{"Content-Type", "application/json"}},
                                         R"({"voices": [{"voice_id": "v1", "name": "Rachel"}]})",
                                         std::chrono::milliseconds(300)});
        auto voice =
            std::make_unique<VoiceSettings>(m_stores->preferences, m_stores->secrets, m_runner,
                                            PlatformProfile::host(), server.baseUrl().toString());
        voice->setSource(QStringLiteral("elevenlabs"));
        voice->setKey(QStringLiteral("elevenlabs"), QStringLiteral("sk_test"));
        // Declared outside the settings because the observer refers to it, and it is read after
        // they are gone.
        bool told = false;
        voice->setFallbackObserver([&](const QString&) { told = true; });
        auto pending = voice->synthesize(QStringLiteral("Hello"),
                                         m_stores->env.root() + QStringLiteral("/n_1"), QString());
        // Without this wait the settings could go before any request was sent, and the test would
        // not reach the case of an answer arriving late.
        QVERIFY(QTest::qWaitFor([&] { return !server.requests().isEmpty(); }, 5000));
        voice.reset();
        // Waiting for the pending speech to end comes before the two checks below, so they look at
        // the final state and not at one still in progress.
        QVERIFY_THROWS_EXCEPTION(VoiceException, test::waitFor(std::move(pending)));
        QVERIFY(!told); // the gone settings did not go on to the system voice
        QVERIFY(!QFile::exists(m_stores->env.root() + QStringLiteral("/n_1.wav")));
    }

    // The system voice is the last resort, so its failure is thrown and not replaced by another
    // source. Nothing is stored here, which leaves the system voice selected.
    void systemFailurePassesOn() {
        auto voice = settings();
        // A folder that does not exist: espeak-ng cannot write the wave file.
        QVERIFY_THROWS_EXCEPTION(VoiceException,
                                 test::waitFor(voice->synthesize(
                                     QStringLiteral("Hi"),
                                     m_stores->env.root() + QStringLiteral("/gone/n"), QString())));
    }

    // A number is taken per call, not per finished file. The three texts use 0, 1 and 2, the blank
    // one uses 3 without leaving a wave file, and the counter then stands at 4.
    void narrationFilesAreNumbered() {
        auto voice = settings();
        TtsClient tts(m_runner, *voice);
        const QString folder = tts.workDir();
        QCOMPARE(folder,
                 PlatformProfile::host().mediaFolderPath(QProcessEnvironment::systemEnvironment()));
        QStringList paths;
        // Each text is finished before the next one starts, which ties the numbers to the order of
        // the texts.
        for (const char* text : {"One", "Two", "Three"})
            paths << test::waitFor(tts.synthesize(QString::fromLatin1(text), QString())).path;
        QCOMPARE(paths, (QStringList{folder + "/narration_0.wav", folder + "/narration_1.wav",
                                     folder + "/narration_2.wav"}));
        // The message is compared too, hence the explicit catch. Blank text must reach the caller
        // as an exception and not as an empty result.
        try {
            test::waitFor(tts.synthesize(QStringLiteral("   "), QString()));
            QFAIL("blank narration accepted");
        } catch (const TtsException& e) {
            QCOMPARE(e.message(), QStringLiteral("No narration was produced"));
        }
        QVERIFY(!QFile::exists(folder + QStringLiteral("/narration_3.wav")));
        QCOMPARE(tts.counter(), 4); // the blank text used up a number
        // The text the system voice read is kept beside its wave file under the same number.
        QVERIFY(QFile::exists(folder + QStringLiteral("/narration_0.txt")));
    }

    void playSpawnsThePlayer() {
        // Records what would be started, so no sound is played and neither player has to be
        // installed.
        test::FakeCommandRunner fake;
        auto voice = settings();
        // The profile is passed explicitly, so both platforms' players are checked whichever host
        // runs the test.
        TtsClient tts(fake, *voice, PlatformProfile::linuxDesktop());
        tts.play(QStringLiteral("/m/narration_0.wav"));
        QCOMPARE(fake.spawns.size(), 1);
        QCOMPARE(fake.spawns[0].program, QStringLiteral("ffplay"));
        QCOMPARE(fake.spawns[0].arguments.last(), QStringLiteral("/m/narration_0.wav"));
        TtsClient windows(fake, *voice, PlatformProfile::windows());
        windows.play(QStringLiteral("C:\\m\\a.wav"));
        // Both clients share the fake runner, so the second client's player is at index 1.
        QCOMPARE(fake.spawns[1].program, QStringLiteral("powershell"));
    }
};

QTEST_GUILESS_MAIN(TestVoiceSettings)
#include "tst_voice_settings.moc"
