/*
 * Drives the render client from a scene list to a finished video and checks the commands it runs,
 * the files it leaves and the errors it gives. In nearly all tests a fake runner records the calls
 * and answers through a function that writes the file a tool would write; tests that need other
 * behaviour replace that function and pass the rest on to fakeTools. Two tests start real
 * processes, with shell scripts put first in PATH in place of ffmpeg and ffprobe. Checks by run
 * number rely on the order of the recorded calls, so a new step in the render shifts them.
 */
#include "composer/remotion_props.h"
#include "platform/errors.h"
#include "platform/ini_preferences.h"
#include "platform/secret_box.h"
#include "render/ffmpeg_arguments.h"
#include "render/render_lock.h"
#include "render/render_request.h"
#include "runtimes/render_client.h"
#include "support/fake_command_runner.h"
#include "support/isolated_stores.h"
#include "support/wait_for.h"
#include "tools/system_command_runner.h"
#include "voice/voice_settings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>

#include <limits>

using namespace corvena;

namespace {

// The render's work files are read after it: it keeps them, as with --keep-work.
RenderOptions keepingWork() {
    RenderOptions options;
    options.keepWork = true;
    return options;
}

// A missing file and an empty one both read as an empty text.
QString readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Stand-ins for ffmpeg and ffprobe in bin, for tests where real processes matter but encoding
// does not: ffmpeg writes "x" to the file named last, answers a loudness pass with the
// summary the mix reads (at -20 LUFS), and runs `then` afterwards; ffprobe finds a sound stream.
void writeFakeFfmpeg(const QString& bin, const QByteArray& then = {}) {
    QVERIFY(QDir().mkpath(bin));
    QFile ffmpeg(bin + QStringLiteral("/ffmpeg"));
    QVERIFY(ffmpeg.open(QIODevice::WriteOnly));
    // The empty loop over the arguments leaves the final one in $last. A loudness pass is known by
    // its filter name, answers on the error stream and exits inside the case, so it writes no file
    // and does not reach the lines added from `then`.
    ffmpeg.write("#!/bin/sh\nfor last; do :; done\n"
                 "case \"$*\" in *ebur128@mix*)\n"
                 "  printf '[ebur128@mix @ 0x1] Summary:\\n  I: -20.0 LUFS\\n  True peak:\\n"
                 "    Peak: -12.0 dBFS\\n' >&2; exit 0;;\n"
                 "esac\n"
                 "printf x > \"$last\"\n" +
                 then);
    ffmpeg.close();
    // Without the execute bit the script could not be started as a program.
    ffmpeg.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile ffprobe(bin + QStringLiteral("/ffprobe"));
    QVERIFY(ffprobe.open(QIODevice::WriteOnly));
    // Answers 1 to any question, whatever it is asked about.
    ffprobe.write("#!/bin/sh\necho 1\n");
    ffprobe.close();
    ffprobe.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Every tool writes the file it is asked for (espeak-ng after "-w", ffmpeg its last argument,
// npx its video); ffprobe measures every file as 1.2 seconds.
CommandResult fakeTools(const test::FakeCommandRunner::Call& call) {
    // Comes first because a loudness pass only measures: treated as a plain ffmpeg call, it would
    // have its last argument written as a file.
    if (const std::optional<CommandResult> loudness = test::loudnessAnswer(call))
        return *loudness;
    QString output;
    // Gives -1 when the flag is absent, and then no file is written for the call. If "-w" came
    // last, value() would give an empty text and not fail.
    const qsizetype wave = call.arguments.indexOf(QStringLiteral("-w"));
    if (call.program == QLatin1String("espeak-ng") && wave >= 0)
        output = call.arguments.value(wave + 1);
    else if (call.program == QLatin1String("ffmpeg"))
        output = call.arguments.last();
    else if (call.program == QLatin1String("npx"))
        output = call.arguments.value(4);
    if (!output.isEmpty()) {
        QFile file(output);
        if (file.open(QIODevice::WriteOnly))
            file.write("RIFF");
    }
    // The three fields are the exit code, the output and the error output, in the order the
    // failing answers below use too.
    if (call.program == QLatin1String("ffprobe"))
        return CommandResult{0, QStringLiteral("1.200000\n"), {}};
    return CommandResult{};
}

// The files a render folder holds, the lock file aside.
QStringList renderFiles(const QString& dir) {
    QStringList names = QDir(dir).entryList(QDir::Files);
    names.removeAll(RenderLock::fileName());
    return names;
}

QList<test::FakeCommandRunner::Call> runsOf(const test::FakeCommandRunner& runner,
                                            const char* program) {
    // Keeps the order of the calls, so an index into the result is the place of a run among those
    // of that program.
    QList<test::FakeCommandRunner::Call> runs;
    for (const auto& call : runner.runs) {
        if (call.program == QLatin1String(program))
            runs << call;
    }
    return runs;
}

} // namespace

class TestRenderCommands : public QObject {
    Q_OBJECT

private:
    // Holds the preferences and secrets that m_voice is built on, so cleanup drops m_voice first.
    std::unique_ptr<test::IsolatedStores> m_stores;
    test::FakeCommandRunner m_runner;
    std::unique_ptr<VoiceSettings> m_voice;

    QList<test::FakeCommandRunner::Call> ffmpegRuns() const { return runsOf(m_runner, "ffmpeg"); }

private Q_SLOTS:
    void init() {
        m_stores = std::make_unique<test::IsolatedStores>();
        // Assigning a new runner clears the recorded calls, the answer and the delay of the test
        // before, while the object itself stays the one the clients are given.
        m_runner = test::FakeCommandRunner();
        m_runner.answer = fakeTools;
        m_voice =
            std::make_unique<VoiceSettings>(m_stores->preferences, m_stores->secrets, m_runner);
    }
    void cleanup() {
        m_voice.reset();
        m_stores.reset();
    }

    void renderRunsTheToolsInOrder() {
        RenderClient client(m_runner, *m_voice);
        const Json request = Json::parse(
            "[\n"
            "            {\"title\": \"Hook\", \"type\": \"hero_title\", \"headline\": \"Bees\", "
            "\"subtitle\": \"Matter\", \"seconds\": 4, \"accent\": \"#F59E0B\"},\n"
            "            {\"title\": \"Stat\", \"type\": \"stat_card\", \"seconds\": 5},\n"
            "            {\"seconds\": 6, \"accent\": \"34d399\"}]");
        QList<int> steps;
        connect(&client, &RenderClient::progress, this,
                [&](quint64, int step, int, const QString&) { steps << step; });
        const RenderResult result = test::waitFor(
            client.render(request, QStringLiteral("ffmpeg"), QString(), 0, keepingWork()));
        // The clips last 4 + 5 + 6 = 15 seconds, and two crossfades of half a second overlap them:
        // 15 - 2 × 0.5 = 14.
        QCOMPARE(result.seconds, 14.0);
        QCOMPARE(result.path, client.renderDir() + QStringLiteral("/render.mp4"));
        QCOMPARE(steps, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));

        const auto runs = ffmpegRuns();
        // Three clips, the join's three pieces (each across one crossfade), the one run that
        // makes the sound from the clips, then the join writing the finished file: the pieces'
        // video copied, the mastered sound under it.
        QCOMPARE(runs.size(), 8);
        // Runs 0 to 2 are the clips, 3 to 5 the pieces, 6 the sound and 7 the final join. The
        // sound's run encodes no video.
        QVERIFY(!runs[6].arguments.contains(QStringLiteral("-c:v")));
        QVERIFY(runs[6].arguments.join(' ').contains(QStringLiteral("f32le")));
        QVERIFY(runs[7].arguments.join(' ').contains(QStringLiteral("-c:v copy")));
        QVERIFY(runs[7].arguments.contains(QStringLiteral("concat")));
        QCOMPARE(runs[7].arguments.last(), client.renderDir() + QStringLiteral("/render.mp4"));
        // However long the plan is, a piece opens no more than the two clips it fades between.
        for (int piece = 3; piece < 6; ++piece)
            QVERIFY(runs[piece].arguments.count(QStringLiteral("-i")) <= 2);
        QCOMPARE(runs[6].arguments.count(QStringLiteral("-i")), 3); // the three clips
        QVERIFY(runs[0].arguments.contains(
            QStringLiteral("color=c=0x0F172A:s=1920x1080:rate=30:duration=4.0")));
        QCOMPARE(runs[0].options.timeout, std::chrono::milliseconds(180000));
        // The scene's "#F59E0B" must reach the filter in ffmpeg's own notation, 0xF59E0B, with
        // full opacity. Index 9 is the filter's place in the clip's argument list.
        QVERIFY(runs[0].arguments[9].contains(QStringLiteral("color=0xF59E0B@1")));
        // The second scene: its title stands in for the headline and is narrated alone.
        const QString dir = client.renderDir();
        QCOMPARE(readFile(dir + QStringLiteral("/head_1.txt")), QStringLiteral("Stat"));
        QCOMPARE(readFile(dir + QStringLiteral("/kick_1.txt")), QStringLiteral("STAT"));
        // Headline and subtitle are read as two sentences, joined by a full stop.
        QCOMPARE(result.narration[0].text, QStringLiteral("Bees. Matter"));
        QCOMPARE(result.narration[1].text, QStringLiteral("Stat"));
        QVERIFY(result.narration[1].spoken > 0);
        QCOMPARE(result.narration[2].spoken, 0.0); // nothing to say
        // The third scene has no text, so no sound file is made for it at all.
        QVERIFY(!QFile::exists(dir + QStringLiteral("/narr_2.wav")));
        // A piece may take five minutes, where a clip is allowed three.
        QCOMPARE(runs[3].options.timeout, std::chrono::milliseconds(300000));
    }

    void failedJoinFallsBackToAPlainJoin() {
        // Only commands with "xfade=" in them fail; the clips and the plain join still get the
        // usual answer.
        m_runner.answer = [](const test::FakeCommandRunner::Call& call) {
            return call.arguments.join(' ').contains(QStringLiteral("xfade="))
                       ? CommandResult{1, {}, QStringLiteral("xfade: no")}
                       : fakeTools(call);
        };
        RenderClient client(m_runner, *m_voice);
        const Json request = Json::parse(R"([{"seconds": 4}, {"seconds": 5}, {"seconds": 6}])");
        const RenderResult result = test::waitFor(
            client.render(request, QStringLiteral("ffmpeg"), QString(), 0, keepingWork()));
        // Without crossfades the clips do not overlap, so the full 4 + 5 + 6 = 15 seconds remain,
        // one more than with fades.
        QCOMPARE(result.seconds, 15.0);
        const QString dir = client.renderDir();
        QCOMPARE(
            readFile(dir + QStringLiteral("/concat.txt")),
            QStringLiteral("file '%1/clip_0.mp4'\nfile '%1/clip_1.mp4'\nfile '%1/clip_2.mp4'\n")
                .arg(dir));
        const auto runs = ffmpegRuns();
        // The plain join is third from the end because the mix adds two runs after it, the
        // loudness pass and the remux.
        QCOMPARE(runs[runs.size() - 3].arguments,
                 ffmpeg::concatArguments(dir + QStringLiteral("/concat.txt"),
                                         dir + QStringLiteral("/render.mp4")));
    }

    // A field of the wrong type is a DecodeError, whether it is a number as headline or a text as
    // seconds, while an empty scene list decodes well and is refused by the render itself. None of
    // them may start ffmpeg.
    void badRequestsFail() {
        RenderClient client(m_runner, *m_voice);
        QVERIFY_THROWS_EXCEPTION(DecodeError, test::waitFor(client.renderFfmpeg(
                                                  Json::parse(R"([{"headline": 5}])"), {})));
        QVERIFY_THROWS_EXCEPTION(DecodeError, test::waitFor(client.renderFfmpeg(
                                                  Json::parse(R"([{"seconds": "4"}])"), {})));
        QVERIFY_THROWS_EXCEPTION(RenderException,
                                 test::waitFor(client.renderFfmpeg(Json::array(), {})));
        QVERIFY(ffmpegRuns().isEmpty());
        // A failed render lets the next one run.
        test::waitFor(client.renderFfmpeg(Json::parse(R"([{"seconds": 2}])"), {}));
    }

    // Both ends of the range count as valid: 0 and 600 pass, while -1 and 600.5 do not.
    void sceneLengthsAreChecked_data() {
        QTest::addColumn<QByteArray>("seconds");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("a billion") << QByteArray("1e9") << false;
        QTest::newRow("past ten minutes") << QByteArray("600.5") << false;
        QTest::newRow("negative") << QByteArray("-1") << false;
        QTest::newRow("infinite") << QByteArray("inf") << false; // JSON has none; a caller may
        QTest::newRow("ten minutes") << QByteArray("600") << true;
        QTest::newRow("zero") << QByteArray("0") << true;
    }
    void sceneLengthsAreChecked() {
        QFETCH(QByteArray, seconds);
        QFETCH(bool, accepted);
        // The tested length goes into the second scene, so the message must say "scene 2": scenes
        // are counted from 1 there, although the index is 1 too.
        Json request = Json::parse(R"([{"seconds": 2}, {"seconds": 0}])");
        // The value is set on the parsed request because JSON text cannot hold an infinity.
        request[1]["seconds"] = seconds == "inf" ? std::numeric_limits<double>::infinity()
                                                 : std::stod(seconds.toStdString());
        // Accepted lengths are checked on the parser alone; the rest of the test is about refusal.
        if (accepted) {
            QCOMPARE(parseRenderRequest(request).size(), 2);
            return;
        }
        try {
            parseRenderRequest(request);
            QFAIL("accepted");
        } catch (const DecodeError& error) {
            QCOMPARE(
                error.message(),
                QStringLiteral("scene 2: \"seconds\" is not a scene length (0 to 600 seconds)"));
        }
        // Refused before any tool runs.
        RenderClient client(m_runner, *m_voice);
        // The same request goes through the client to show that it uses this check and does so
        // before its first command.
        QVERIFY_THROWS_EXCEPTION(DecodeError, test::waitFor(client.renderFfmpeg(request, {})));
        QVERIFY(ffmpegRuns().isEmpty());
    }

    void remotionChartPointsAndCuts() {
        // A subtitle without numbers gets falling values, 100 × (n - i) / n: four labels give 100,
        // 75, 50 and 25.
        QCOMPARE(
            QString::fromStdString(
                remotion::chartData(QStringLiteral("Cars · Bikes · Buses · Trams"))->dump()),
            QStringLiteral(
                R"([{"label":"Cars","value":100},{"label":"Bikes","value":75},{"label":"Buses","value":50},{"label":"Trams","value":25}])"));
        QCOMPARE(QString::fromStdString(remotion::chartData(QStringLiteral("2020 - 2021"))->dump()),
                 QStringLiteral(R"([{"label":"2020","value":100},{"label":"2021","value":50}])"));
        // A hyphen separates only with spaces around it, as in "2020 - 2021". This text has no
        // separator, so there is no chart and the result is empty.
        QVERIFY(!remotion::chartData(QStringLiteral("no separators-here")));
        // Seven labels, mixing three separators, are cut to six before the values are worked out.
        // The last is therefore 100 / 6 = 16.7, rounded to 17, and the third 100 × 4 / 6 = 66.7,
        // rounded to 67.
        const Json seven = *remotion::chartData(QStringLiteral("a,b|c/d,e,f,g"));
        QCOMPARE(seven.size(), size_t(6));
        QCOMPARE(seven[5]["value"].get<int>(), 17);
        QCOMPARE(seven[2]["value"].get<int>(), 67);

        // The whole cut is compared as text, so the order of the keys counts as well as their
        // values. The first argument is the index that ends up in "cut_1".
        const auto cut = [](const char* entry, double start = 0, double length = 4) {
            return QString::fromStdString(
                remotion::sceneToCut(1, readRenderScene(Json::parse(entry)), start, length).dump());
        };
        // The cut ends at start plus length, 4 + 5 = 9. With no headline or title to show, the
        // stat is a dash.
        QCOMPARE(
            cut("{\"type\": \"stat_card\", \"subtitle\": \"s\", \"accent\": \"#F59E0B\"}", 4, 5),
            QStringLiteral("{\"id\":\"cut_1\",\"source\":\"\",\"in_seconds\":4.0,\"out_seconds\":9."
                           "0,\"accentColor\":\"#F59E0B\",\"type\":\"stat_card\",\"stat\":\"—\","
                           "\"subtitle\":\"s\"}"));
        // With no headline the title takes its place, and with no accent the default colour does.
        // The overlay appears together with the background image.
        QCOMPARE(
            cut(R"({"type": "hero_title", "title": "T", "subtitle": "S", "imageUrl": "u"})"),
            QStringLiteral(
                "{\"id\":\"cut_1\",\"source\":\"\",\"in_seconds\":0.0,\"out_seconds\":4.0,"
                "\"accentColor\":\"#22D3EE\",\"type\":\"hero_title\",\"text\":\"T\","
                "\"heroSubtitle\":\"S\",\"backgroundImage\":\"u\",\"backgroundOverlay\":0.55}"));
        // Points given in the scene are used as they are, and the headline becomes the chart's
        // title.
        QCOMPARE(
            cut(R"({"type": "bar_chart", "headline": "H", "chartData": [{"label": "x", "value": 2.5}]})"),
            QStringLiteral("{\"id\":\"cut_1\",\"source\":\"\",\"in_seconds\":0.0,\"out_seconds\":4."
                           "0,\"accentColor\":\"#22D3EE\",\"type\":\"bar_chart\",\"title\":\"H\","
                           "\"chartData\":[{\"label\":\"x\",\"value\":2.5}],\"showValues\":true}"));
        // A chart needs points. The scene has none and "plain words" cannot be split into labels,
        // so it becomes a text card that shows the headline alone.
        QCOMPARE(
            cut(R"({"type": "pie_chart", "headline": "H", "subtitle": "plain words"})"),
            QStringLiteral("{\"id\":\"cut_1\",\"source\":\"\",\"in_seconds\":0.0,\"out_seconds\":4."
                           "0,\"accentColor\":\"#22D3EE\",\"type\":\"text_card\",\"text\":\"H\"}"));
        // The subtitle is the last resort for a card's text.
        QCOMPARE(cut(R"({"subtitle": "Only"})"),
                 QStringLiteral(
                     "{\"id\":\"cut_1\",\"source\":\"\",\"in_seconds\":0.0,\"out_seconds\":4.0,"
                     "\"accentColor\":\"#22D3EE\",\"type\":\"text_card\",\"text\":\"Only\"}"));
    }

    void remotionRunsTheComposer() {
        // A fake composer project beside the test, and npx answered by the fake runner.
        const QString root = m_stores->env.root() + QStringLiteral("/app");
        const QString composer = root + QStringLiteral("/remotion-composer");
        QDir().mkpath(composer + QStringLiteral("/node_modules"));
        QDir().mkpath(composer + QStringLiteral("/src"));
        QFile entry(composer + QStringLiteral("/src/index.tsx"));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.close();
        // The fake runner must report npx as installed, or the second client below could not offer
        // remotion.
        m_runner.found = {{QStringLiteral("npx"), true}};

        // This client has npx but no composer project under its one root, so both are needed for
        // remotion to be listed.
        RenderClient absent(m_runner, *m_voice, PlatformProfile::host(), {m_stores->env.root()});
        QCOMPARE(test::waitFor(absent.runtimes()), QStringList{"ffmpeg"});
        // The first root has no composer, so the search must go on to the second.
        RenderClient client(m_runner, *m_voice, PlatformProfile::host(),
                            {m_stores->env.root(), root});
        QCOMPARE(test::waitFor(client.runtimes()), (QStringList{"ffmpeg", "remotion"}));

        const Json request = Json::parse(
            R"([{"type": "hero_title", "headline": "Bees", "seconds": 4}, {"seconds": 5}])");
        const RenderResult result = test::waitFor(
            client.render(request, QStringLiteral("remotion"), QString(), 0, keepingWork()));
        // The composer puts the scenes end to end: 4 + 5 = 9 seconds, with nothing taken off for
        // crossfades.
        QCOMPARE(result.seconds, 9.0);
        const QString dir = client.renderDir();
        const auto npxRuns = runsOf(m_runner, "npx");
        QCOMPARE(npxRuns.size(), 1);
        const auto& npx = npxRuns.first();
        QCOMPARE(npx.arguments,
                 (QStringList{"remotion", "render", composer + "/src/index.tsx", "Explainer",
                              dir + "/render.mp4", "--props", dir + "/rm_props.json"}));
        QCOMPARE(npx.options.workingDirectory, composer);
        QCOMPARE(npx.options.timeout, std::chrono::milliseconds(600000));

        const Json props =
            Json::parse(readFile(dir + QStringLiteral("/rm_props.json")).toStdString());
        QCOMPARE(props["cuts"].size(), size_t(2));
        // Each cut starts where the one before it ended, so the second runs from 4 to 4 + 5 = 9.
        QCOMPARE(props["cuts"][1]["in_seconds"].get<double>(), 4.0);
        QCOMPARE(props["cuts"][1]["out_seconds"].get<double>(), 9.0);
        QCOMPARE(QString::fromStdString(props["audio"].dump()),
                 QStringLiteral(R"({"narration":{"src":"studio_narration.wav"}})"));
        // The second scene has nothing to say but still gets a sound segment; without it, later
        // narration would start too early.
        QCOMPARE(readFile(dir + QStringLiteral("/rm_concat.txt")),
                 QStringLiteral("file '%1/rm_seg_0.wav'\nfile '%1/rm_seg_1.wav'\n").arg(dir));
        // The narration track goes where the composer project reads it.
        const auto pieces = ffmpegRuns();
        // The two segments are made first, so the third ffmpeg run is the one that joins them into
        // the track.
        QCOMPARE(pieces[2].arguments.last(),
                 composer + QStringLiteral("/public/studio_narration.wav"));

        m_runner.answer = [](const test::FakeCommandRunner::Call& call) {
            return call.program == QLatin1String("npx")
                       ? CommandResult{1, {}, QStringLiteral("a\nb\nc\nError: no Explainer")}
                       : fakeTools(call);
        };
        try {
            test::waitFor(client.renderRemotion(request, QString()));
            QFAIL("failed composer accepted");
        } catch (const RenderException& e) {
            // Of the composer's four lines of error output the last three are kept, so "a" is
            // missing.
            QCOMPARE(e.message(), QStringLiteral("remotion failed: b\nc\nError: no Explainer"));
        }
    }

    void composerSearchReachesTheEleventhAncestor() {
        // An executable twelve folders deep: its eleventh ancestor is searched, its twelfth is not.
        const QString top = m_stores->env.root() + QStringLiteral("/t");
        // Builds t/1/2/…/12. Going up from folder 12, the first ancestor is folder 11, the
        // eleventh is folder 1 and the twelfth is t itself.
        QString exe = top;
        for (int i = 1; i <= 12; ++i)
            exe += QStringLiteral("/%1").arg(i);
        QVERIFY(QDir().mkpath(exe));
        // Makes what the search asks of a composer: node_modules and src/index.tsx.
        const auto makeComposer = [](const QString& at) {
            QDir().mkpath(at + QStringLiteral("/remotion-composer/node_modules"));
            QDir().mkpath(at + QStringLiteral("/remotion-composer/src"));
            QFile file(at + QStringLiteral("/remotion-composer/src/index.tsx"));
            QVERIFY(file.open(QIODevice::WriteOnly));
        };
        const QString eleventh = top + QStringLiteral("/1");
        const QString elsewhere = m_stores->env.root() + QStringLiteral("/elsewhere");
        QDir().mkpath(elsewhere);
        // Makes a new client for each search, so an earlier result cannot be carried over.
        const auto found = [&](const QString& current) {
            return RenderClient(m_runner, *m_voice, PlatformProfile::host(),
                                RenderClient::composerRoots(current, exe))
                .findComposer();
        };
        makeComposer(top); // the twelfth ancestor
        QVERIFY(!found(elsewhere));
        QCOMPARE(found(top),
                 top + QStringLiteral("/remotion-composer")); // unless it is the current folder

        // A composer folder without node_modules is passed over for the next candidate.
        QDir().mkpath(exe + QStringLiteral("/remotion-composer/src"));
        makeComposer(eleventh);
        // The executable's own folder comes first in the search but lacks node_modules; the
        // complete composer in folder 1 is found in its place, ahead of the one in t.
        QCOMPARE(found(elsewhere), eleventh + QStringLiteral("/remotion-composer"));
        // The current folder leads, then come the executable's folder and its parents going up.
        // The root is both and is listed once.
        QCOMPARE(RenderClient::composerRoots(QStringLiteral("/"), QStringLiteral("/a/b")),
                 (QStringList{"/", "/a/b", "/a"}));
    }

    void rendersWaitForEachOther() {
        m_runner.runDelay = std::chrono::milliseconds(20); // tools take time, so renders overlap
        RenderClient client(m_runner, *m_voice);
        QList<std::pair<quint64, QString>> lines;
        connect(&client, &RenderClient::progress, this,
                [&](quint64 id, int, int, const QString& text) { lines << std::pair(id, text); });
        const Json request = Json::parse(R"([{"seconds": 2}])");
        // The ids are taken before the renders start, so that even the first progress line can be
        // matched to its render.
        const quint64 firstId = client.newRenderId();
        const quint64 secondId = client.newRenderId();
        QVERIFY(firstId != secondId);
        // The tasks begin to run when they are called and not when awaited, so both are under way
        // before the first wait.
        auto first = client.renderFfmpeg(request, {}, firstId);
        auto second = client.renderFfmpeg(request, {}, secondId);
        test::waitFor(std::move(first));
        test::waitFor(std::move(second));
        // The waiting line and every line after it belong to the render they are about.
        QVERIFY(lines.contains(
            std::pair(secondId, QStringLiteral("Waiting for the render before this one…"))));
        QVERIFY(!lines.contains(
            std::pair(firstId, QStringLiteral("Waiting for the render before this one…"))));
        QCOMPARE(lines.first().first, firstId);
        QCOMPARE(lines.last(), std::pair(secondId, QStringLiteral("Render complete")));
        // Strictly one after the other: the second's clip comes after the first's copy join
        // and its mix (a loudness pass and the remux).
        const auto runs = ffmpegRuns();
        // Each render makes four runs: the clip, the copy join, the loudness pass and the remux.
        // Runs 0 to 3 are the first render's and 4 to 7 the second's; any overlap would mix them.
        QCOMPARE(runs.size(), 8);
        QVERIFY(runs[1].arguments.contains(QStringLiteral("copy")));
        QVERIFY(runs[3].arguments.last().endsWith(QStringLiteral(".mixed.mp4")));
        QVERIFY(runs[4].arguments.contains(QStringLiteral("-vf")));
    }

    void aJoinWithoutANewFileFails_data() {
        QTest::addColumn<int>("scenes");
        QTest::addColumn<bool>("crossfadeFails");
        QTest::newRow("single-clip copy") << 1 << false;
        QTest::newRow("crossfade join") << 2 << false;
        QTest::newRow("plain join") << 2 << true;
    }
    // The first render leaves a good file at the output path. When the next join reports success
    // but writes nothing, that old file must not pass for the new one.
    void aJoinWithoutANewFileFails() {
        QFETCH(int, scenes);
        QFETCH(bool, crossfadeFails);
        RenderClient client(m_runner, *m_voice);
        Json request = Json::array();
        for (int i = 0; i < scenes; ++i)
            request.push_back({{"seconds", 2}});
        const RenderResult earlier = test::waitFor(client.renderFfmpeg(request, {}));
        QVERIFY(QFileInfo(earlier.path).size() > 0);

        // Now the join step exits without writing its file.
        m_runner.answer = [crossfadeFails](const test::FakeCommandRunner::Call& call) {
            // Only commands that write the final file are changed, so the clips are made as usual
            // and the failure falls on the join.
            if (!call.arguments.last().endsWith(QStringLiteral("render.mp4")))
                return fakeTools(call);
            // With the crossfade refused the render goes on to the plain join, which then meets
            // the success without a file below.
            if (crossfadeFails && call.arguments.contains(QStringLiteral("-filter_complex")))
                return CommandResult{1, {}, QStringLiteral("xfade: no")};
            return CommandResult{};
        };
        try {
            test::waitFor(client.renderFfmpeg(request, {}));
            QFAIL("the earlier render was handed back");
        } catch (const RenderException& e) {
            QCOMPARE(e.message(), QStringLiteral("the render produced no file"));
        }
        // The earlier video must be gone too, so that nobody takes it for the result of the failed
        // render.
        QVERIFY(!QFileInfo::exists(earlier.path));
    }

    // A join that fails after writing part of its file (a full disk, a stopped tool) fails
    // the render with FFmpeg's words and leaves no half video behind.
    void aJoinThatFailsLeavesNoPartialVideo_data() {
        QTest::addColumn<int>("scenes");
        QTest::newRow("single-clip copy") << 1;
        QTest::newRow("plain join after a failed crossfade") << 2;
    }
    void aJoinThatFailsLeavesNoPartialVideo() {
        QFETCH(int, scenes);
        m_runner.answer = [](const test::FakeCommandRunner::Call& call) {
            if (!call.arguments.last().endsWith(QStringLiteral("render.mp4")))
                return fakeTools(call);
            // This makes the two-scene row go on to the plain join. The message expected below is
            // that join's, not "xfade: no".
            if (call.arguments.contains(QStringLiteral("-filter_complex")))
                return CommandResult{1, {}, QStringLiteral("xfade: no")};
            fakeTools(call); // part of the file is written
            return CommandResult{1, {}, QStringLiteral("render.mp4: No space left on device")};
        };
        RenderClient client(m_runner, *m_voice);
        Json request = Json::array();
        for (int i = 0; i < scenes; ++i)
            request.push_back({{"seconds", 2}});
        try {
            test::waitFor(client.renderFfmpeg(request, {}));
            QFAIL("a broken video was handed back");
        } catch (const RenderException& e) {
            QCOMPARE(e.message(),
                     QStringLiteral("ffmpeg failed: render.mp4: No space left on device"));
        }
        // The answer did write to this path before it failed, so the file is missing only if the
        // render removed it.
        QVERIFY(!QFileInfo::exists(client.renderDir() + QStringLiteral("/render.mp4")));
    }

    void aJoinThatCannotStartFallsBack() {
        m_runner.answer = [](const test::FakeCommandRunner::Call& call) {
            // Here the tool throws and does not return an exit code, as when the system refuses to
            // start a process. The render must treat both in the same way and fall back.
            if (call.arguments.join(' ').contains(QStringLiteral("xfade=")))
                throw ProcessError(QStringLiteral("cannot start ffmpeg: Argument list too long"));
            return fakeTools(call);
        };
        RenderClient client(m_runner, *m_voice);
        const RenderResult result = test::waitFor(
            client.renderFfmpeg(Json::parse(R"([{"seconds": 4}, {"seconds": 5}])"), {}));
        // 4 + 5 = 9 shows that the plain join was used; a crossfade would have given 8.5.
        QCOMPARE(result.seconds, 9.0);
        const auto runs = ffmpegRuns();
        // Third from the end again: the loudness pass and the remux follow the plain join.
        QVERIFY(runs[runs.size() - 3].arguments.contains(QStringLiteral("concat")));
    }

    void aLongPlansGraphGoesThroughAFile() {
        Json request = Json::array();
        for (int i = 0; i < 1500; ++i)
            request.push_back({{"seconds", 2}});
        RenderClient client(m_runner, *m_voice);
        const RenderResult result = test::waitFor(
            client.render(request, QStringLiteral("ffmpeg"), QString(), 0, keepingWork()));
        // 1500 clips of 2 seconds make 3000, less 1499 crossfades of 0.5 seconds: 2250.5.
        QCOMPARE(result.seconds, 1500 * 2 - 1499 * 0.5);
        const auto runs = ffmpegRuns();
        // The sound's run, before the join's last: its graph over every clip.
        const QStringList sound = runs[runs.size() - 2].arguments;
        const QString dir = client.renderDir();
        // The graph's file name follows its flag. The file can still be read after the render
        // because the work files are kept.
        const QString script = sound[sound.indexOf(QStringLiteral("-filter_complex_script")) + 1];
        QVERIFY(script.startsWith(dir + QLatin1Char('/')));
        // The end of the chain: the fade numbered 1499 takes in the last clip, and its result is
        // passed on under the name the output maps.
        QVERIFY(readFile(script).contains(
            QStringLiteral("[x1498][s1499]acrossfade=d=0.500[x1499];[x1499]anull[audio]")));
        // No single argument may grow with the number of scenes, since the system limits the
        // length of one argument.
        for (const QString& argument : sound)
            QVERIFY(argument.size() < 4096);
    }

    void aLongPlanStartsEveryProcess() {
        // Real processes, so the system's limit on one argument applies; ffmpeg is a fake that
        // writes the file named last, since encoding is not what is tested here.
        const QString bin = m_stores->env.root() + QStringLiteral("/bin");
        writeFakeFfmpeg(bin);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin) + ':' + path);
        SystemCommandRunner runner;
        RenderClient client(runner, *m_voice);
        Json request = Json::array();
        for (int i = 0; i < 1500; ++i)
            request.push_back({{"seconds", 2}});
        std::optional<RenderResult> result;
        // An exception is caught and printed here so that PATH is put back before a failed check
        // can leave the test.
        try {
            result = test::waitFor(client.renderFfmpeg(request, {}));
        } catch (const std::exception& e) {
            qWarning("%s", e.what());
        }
        qputenv("PATH", path);
        QVERIFY(result);
        QCOMPARE(result->bytes, 1);
    }

    // A cancel kills the tool that runs (a real process here: a stand-in ffmpeg that would
    // write for 30 s), removes what the render wrote and frees the lock for the next render.
    void aCancelledRenderEndsAtOnce() {
        const QString bin = m_stores->env.root() + QStringLiteral("/bin");
        // The exec puts sleep in the place of the shell, so killing the process stops the sleep
        // itself and leaves no child behind. The closing exit 0 is needed because the test before
        // it fails when the variable is unset, and that would otherwise be the script's result.
        writeFakeFfmpeg(bin, "[ -n \"$SLOW_FFMPEG\" ] && exec sleep 30\nexit 0\n");
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin) + ':' + path);
        qputenv("SLOW_FFMPEG", "1");
        // A failed check returns from the middle of the test, so the guard puts the environment
        // back on whichever way out is taken.
        const auto restore = qScopeGuard([&path] {
            qputenv("PATH", path);
            qunsetenv("SLOW_FFMPEG");
        });
        SystemCommandRunner runner;
        RenderClient client(runner, *m_voice);
        const Json request = Json::parse(R"([{"seconds": 2}, {"seconds": 2}])");
        const quint64 id = client.newRenderId();
        QString failure;
        bool ended = false;
        // Awaits the render without blocking the test, which has to cancel it meanwhile. The
        // message and the flag are written through references, so they must live until the task
        // has ended.
        auto watch = [](QCoro::Task<RenderResult> render, QString& message,
                        bool& over) -> QCoro::Task<void> {
            try {
                co_await std::move(render);
            } catch (const RenderException& e) {
                message = e.message();
            }
            over = true;
        };
        auto running = watch(client.renderFfmpeg(request, {}, id), failure, ended);
        QVERIFY(QTest::qWaitFor(
            [&] { return QFileInfo::exists(client.renderDir() + "/clip_0.mp4"); }, 10000));
        QElapsedTimer clock;
        clock.start();
        // True while the render runs; the same call further down gives false once it has ended, as
        // there is nothing left to cancel.
        QVERIFY(client.cancel(id));
        QVERIFY(QTest::qWaitFor([&] { return ended; }, 5000));
        // The tool would sleep for 30 seconds, so an end within one second means it was killed and
        // not waited for.
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(failure, QStringLiteral("the render was cancelled"));
        QCOMPARE(renderFiles(client.renderDir()), QStringList());
        QVERIFY(!client.cancel(id));

        // The lock is free: the next render takes it at once.
        qunsetenv("SLOW_FFMPEG");
        QList<QString> lines;
        connect(&client, &RenderClient::progress, this,
                [&](quint64, int, int, const QString& text) { lines << text; });
        const RenderResult next = test::waitFor(client.renderFfmpeg(request, {}));
        QCOMPARE(next.bytes, 1);
        // A waiting line would mean that the cancelled render still held the lock.
        QVERIFY(!lines.contains(QStringLiteral("Waiting for the render before this one…")));
    }

    void aFailedRenderRemovesWhatItWrote() {
        // The second clip times out after it has begun writing.
        m_runner.answer = [](const test::FakeCommandRunner::Call& call) {
            // The file is written before the exception, so clip_1.mp4 exists when the render fails
            // and has to be cleared away.
            const CommandResult result = fakeTools(call);
            if (call.program == QLatin1String("ffmpeg") &&
                call.arguments.last().endsWith(QStringLiteral("clip_1.mp4")))
                throw TimeoutError(QStringLiteral("ffmpeg did not finish within 180 s"));
            return result;
        };
        RenderClient client(m_runner, *m_voice);
        const Json request = Json::parse(
            R"([{"title": "One", "headline": "Bees", "subtitle": "Matter", "seconds": 2},
                {"title": "Two", "headline": "Crops", "seconds": 2}])");
        // The timeout keeps its own type and is not turned into a RenderException, so callers can
        // still tell it apart.
        QVERIFY_THROWS_EXCEPTION(TimeoutError, test::waitFor(client.renderFfmpeg(request, {})));
        QCOMPARE(renderFiles(client.renderDir()), QStringList());
        // An empty folder proves something only if tools did run and write into it.
        QVERIFY(!m_runner.runs.isEmpty());

        // A composer that fails leaves nothing behind either.
        const QString root = m_stores->env.root() + QStringLiteral("/app");
        const QString composer = root + QStringLiteral("/remotion-composer");
        QDir().mkpath(composer + QStringLiteral("/node_modules"));
        QDir().mkpath(composer + QStringLiteral("/src"));
        QFile entry(composer + QStringLiteral("/src/index.tsx"));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.close();
        m_runner.answer = [](const test::FakeCommandRunner::Call& call) {
            const CommandResult result = fakeTools(call);
            // The composer's video is written first and the failure reported after it, so there is
            // something to remove here too.
            return call.program == QLatin1String("npx") ? CommandResult{1, {}, "killed"} : result;
        };
        RenderClient remotion(m_runner, *m_voice, PlatformProfile::host(), {root});
        QVERIFY_THROWS_EXCEPTION(RenderException,
                                 test::waitFor(remotion.renderRemotion(request, {})));
        QCOMPARE(renderFiles(remotion.renderDir()), QStringList());
        // The narration track lies in the composer project, outside the render folder, so clearing
        // the render folder alone would leave it behind.
        QVERIFY(!QFileInfo::exists(composer + QStringLiteral("/public/studio_narration.wav")));
    }
};

QTEST_GUILESS_MAIN(TestRenderCommands)
#include "tst_render_commands.moc"
