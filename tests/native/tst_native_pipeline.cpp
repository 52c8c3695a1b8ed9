// A render paints each scene as soon as it is timed: the frames a growing composer streams
// before the later scenes are known are sent at once, and every frame is the one the whole
// timeline paints (crossfades, the last scene's fade and burned-in captions included); a render
// encodes its first scene while a later one is still being narrated (a voice server of the
// test's own holds that answer).
#include "captions/caption_timing.h"
#include "native/frame_composer.h"
#include "native/frame_stream.h"
#include "native/native_renderer.h"
#include "native/yuv_frame.h"
#include "paint/app_theme.h"
#include "paint/frame_format.h"
#include "platform/http.h"
#include "runtimes/render_client.h"
#include "support/isolated_stores.h"
#include "support/test_http_server.h"
#include "support/wait_for.h"
#include "tools/system_command_runner.h"
#include "voice/voice_settings.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace corvena;

namespace {

const FrameFormat small{QStringLiteral("16:9"), {320, 180}, {960, 540}};

QList<VideoScene> scenes() {
    QList<VideoScene> made;
    const QStringList types{QStringLiteral("title"), QStringLiteral("bar_chart"),
                            QStringLiteral("stat")};
    for (int i = 0; i < int(types.size()); ++i) {
        SceneCardValues values;
        values.type = types[i];
        values.headline = QStringLiteral("Scene %1").arg(i + 1);
        values.accent = QColor::fromRgba(i == 1 ? 0xFFF59E0B : 0xFF22D3EE);
        if (types[i] == QLatin1String("bar_chart"))
            values.chart = {{QStringLiteral("Apples"), 40}, {QStringLiteral("Melons"), 25}};
        made << VideoScene::card(values);
    }
    return made;
}

// Reads exactly `bytes` from the pipe; fewer when it ends or nothing comes for a minute.
QByteArray readBytes(int fd, qsizetype bytes) {
    QByteArray read;
    char buffer[1 << 16];
    while (read.size() < bytes) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 60000) <= 0)
            break;
        const ssize_t got =
            ::read(fd, buffer, size_t(std::min<qsizetype>(sizeof buffer, bytes - read.size())));
        if (got <= 0)
            break;
        read.append(buffer, got);
    }
    return read;
}

} // namespace

class TestNativePipeline : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scenesAreSentAsTheyAreTimed() {
        const QList<double> durations{2.0, 2.5, 1.8};
        const QStringList texts{QStringLiteral("Bees keep the fields in flower"),
                                QStringLiteral("Apples need them"), QStringLiteral("So do melons")};
        QList<NarrationSpan> spans = CaptionTiming::spans(texts, {1.2, 1.4, 0.9}, durations,
                                                          FrameTimeline(durations).crossfade());
        for (qsizetype i = 1; i < spans.size(); ++i)
            spans[i].lead = 0.5;

        // What the whole timeline paints.
        FrameComposer whole(scenes(), FrameTimeline(durations), AppTheme::dark(), small,
                            CaptionTiming::cues(spans), true);
        const qsizetype frameBytes = YuvFrame::size(small.frame.width(), small.frame.height());
        QByteArray expected;
        for (int i = 0; i < whole.frameCount(); ++i)
            expected += *whole.frame(i);

        FrameComposer growing(3, FrameTimeline(durations).crossfade(),
                              {AppTheme::dark(), small, true, false, {}, 4});
        int fds[2];
        QVERIFY(::pipe2(fds, O_CLOEXEC) == 0);
        FrameStream stream(growing, fds[1], 2, 6);
        QSignalSpy finished(&stream, &FrameStream::finished);
        stream.start();
        const QList<VideoScene> cards = scenes();

        // Only the first scene is timed: its frames before the second one starts are sent.
        growing.add(cards[0], durations[0], CaptionTiming::sceneCues(spans[0]));
        stream.grown();
        const int first = growing.frameCount();
        QCOMPARE(first, 45); // 1.5 s: the second scene starts 0.5 s before the first one's end
        const QByteArray sent = readBytes(fds[0], first * frameBytes);
        QVERIFY(sent == expected.left(first * frameBytes));
        // And no frame of the crossfade, which needs the second scene.
        pollfd more{fds[0], POLLIN, 0};
        QCOMPARE(::poll(&more, 1, 50), 0);
        QVERIFY(!stream.isFinished());

        for (int i = 1; i < 3; ++i) {
            growing.add(cards[i], durations[i], CaptionTiming::sceneCues(spans[i]));
            stream.grown();
        }
        QVERIFY(growing.complete());
        QCOMPARE(growing.frameCount(), whole.frameCount());
        const QByteArray rest = readBytes(fds[0], expected.size());
        ::close(fds[0]);
        QVERIFY(finished.count() == 1 || finished.wait(60000));
        QCOMPARE(stream.error(), QString());
        QCOMPARE(rest.size(), expected.size() - sent.size());
        QVERIFY(sent + rest == expected);
    }

    void aSceneIsEncodedWhileALaterOneIsNarrated() {
        test::IsolatedStores stores;
        SystemCommandRunner runner;
        const QString made = stores.env.root() + QStringLiteral("/made.wav");
        QCOMPARE(test::waitFor(runner.run(QStringLiteral("espeak-ng"),
                                          {QStringLiteral("-w"), made, QStringLiteral("Bees")}))
                     .exitCode,
                 0);
        QFile wav(made);
        QVERIFY(wav.open(QIODevice::ReadOnly));
        // Two scenes are narrated at a time from a voice service: the third request is the
        // last scene's, asked once the first scene is timed. It is held until frames are written.
        test::TestHttpServer server;
        test::AnswerGate gate;
        server.answer("/v1/audio/voices",
                      test::TestHttpServer::json(200, R"({"voices": ["af_heart"]})"));
        const test::CannedAnswer speech{200, {{"Content-Type", "audio/wav"}}, wav.readAll(), {}};
        test::CannedAnswer held = speech;
        held.gate = &gate;
        server.answerInTurn("/v1/audio/speech", {speech, speech, held});

        VoiceSettings voice(stores.preferences, stores.secrets, runner);
        voice.setSource(QStringLiteral("local"));
        voice.setServerAddress(server.baseUrl().toString());
        Http http;
        NativeRenderer native{runner, http};
        native.setFrameScale(1.0 / 6);
        RenderClient client{runner, voice, PlatformProfile::host(), QStringList(), &native};
        QStringList said;
        QObject::connect(&client, &RenderEvents::progress, this,
                         [&](quint64, int, int, const QString& text) {
                             said << text;
                             if (text.startsWith(QLatin1String("Rendering scene")))
                                 gate.open();
                         });
        Json plan = Json::array();
        for (int i = 0; i < 3; ++i)
            plan.push_back({{"title", "Bees"}, {"headline", "Bees"}, {"seconds", 3}});
        const RenderResult result = test::waitFor(
            client.render(plan, QStringLiteral("native"), QString()), std::chrono::minutes(1));
        QVERIFY(QFileInfo(result.path).size() > 0);
        QCOMPARE(result.narration.size(), 3);
        QVERIFY2(said.indexOf(QStringLiteral("Rendering scene 1 of 3")) >= 0,
                 qPrintable(said.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestNativePipeline)
#include "tst_native_pipeline.moc"
