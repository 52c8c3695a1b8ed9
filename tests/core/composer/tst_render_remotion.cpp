// The Remotion path with the real runner: a fake composer project and a fake npx first on PATH,
// with real espeak-ng and ffmpeg for the narration track.
#include "platform/errors.h"
#include "runtimes/render_client.h"
#include "support/ffmpeg_stand_in.h"
#include "support/isolated_stores.h"
#include "support/loudness_probe.h"
#include "support/wait_for.h"
#include "tools/system_command_runner.h"
#include "voice/voice_settings.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace corvena;

namespace {

// What a composer leaves: a real video whose sound is the narration track it was given, so
// the mix after it has something to master.
const QByteArray writeVideo =
    "ffmpeg -hide_banner -nostdin -loglevel error -y -f lavfi -i color=c=black:s=160x90:r=30 "
    "-i public/studio_narration.wav -shortest -c:v libx264 -preset ultrafast -c:a aac \"$5\" "
    "|| exit 4\n";

} // namespace

// Each test, and each row of a data-driven one, starts from a new root with a composer project
// under app and a fake npx in bin. The render client runs that npx as it would the real one, and
// the tests then read what the script recorded and what the render left in its work folder. Some
// tests put their own script in place of the common one.
class TestRenderRemotion : public QObject {
    Q_OBJECT

private:
    // Made new in init() and dropped in cleanup(), so no test sees the files or settings of the
    // one before.
    std::unique_ptr<test::IsolatedStores> m_stores;
    // PATH as it was before init() changed it. Without putting it back, every test would add one
    // more folder in front.
    QByteArray m_path;

    QString root() const { return m_stores->env.root(); }
    // Opening for writing empties an existing file but keeps its permissions, so a test may
    // replace the npx script without making it executable again. A failed check leaves only this
    // helper: the test is marked as failed, but its next lines still run.
    static void write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A file that cannot be opened reads as an empty string, so the caller's comparison fails with
    // a readable difference.
    static QString read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // A composer project (with its modules) under the folder.
    static void makeComposer(const QString& folder) {
        const QString composer = folder + QStringLiteral("/remotion-composer");
        // An empty modules folder is enough here, because the fake npx loads nothing from it.
        QVERIFY(QDir().mkpath(composer + QStringLiteral("/node_modules")));
        QVERIFY(QDir().mkpath(composer + QStringLiteral("/src")));
        write(composer + QStringLiteral("/src/index.tsx"), "export {};\n");
    }

private Q_SLOTS:
    void init() {
        m_stores = std::make_unique<test::IsolatedStores>();
        makeComposer(root() + QStringLiteral("/app"));
        // npx records its folder and arguments, then writes the video it was asked for (argument
        // 5).
        QVERIFY(QDir().mkpath(root() + QStringLiteral("/bin")));
        const QString npx = root() + QStringLiteral("/bin/npx");
        // The script's own path is the base of the record names, so they land beside it in bin
        // whatever folder it is run in. Arguments are written one per line, which keeps those with
        // spaces whole. The forced failure comes after the records but before the video, so a
        // failing run leaves no new video.
        write(npx, "#!/bin/sh\npwd > \"$0.cwd\"\nprintf '%s\\n' \"$@\" > \"$0.args\"\n"
                   "[ \"$FAKE_NPX_FAIL\" = 1 ] && { echo 'Error: composition Explainer not found' "
                   ">&2; exit 1; }\n" +
                       writeVideo);
        // A file made by write() is not executable, and the lookup through PATH would pass over
        // it.
        QFile::setPermissions(npx, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_path = qgetenv("PATH");
        // The old PATH stays behind the new folder, so the real ffmpeg and espeak-ng are still
        // found while npx is the fake one.
        qputenv("PATH", QFile::encodeName(root() + QStringLiteral("/bin")) + ':' + m_path);
    }
    // This also runs after a failed test, so the switch for the forced failure cannot leak into
    // the next one.
    void cleanup() {
        qputenv("PATH", m_path);
        qunsetenv("FAKE_NPX_FAIL");
        m_stores.reset();
    }

    void rendersThroughTheComposer() {
        SystemCommandRunner runner;
        VoiceSettings voice(m_stores->preferences, m_stores->secrets, runner);
        // The first folder holds no composer project, only the second does, so the client has to
        // look past the first to offer remotion.
        RenderClient client(runner, voice, PlatformProfile::host(),
                            {root(), root() + QStringLiteral("/app")});
        QCOMPARE(test::waitFor(client.runtimes()), (QStringList{"ffmpeg", "remotion"}));

        const Json request =
            Json::parse(R"([{"type": "hero_title", "headline": "Bees", "seconds": 1.5},
                                              {"type": "bar_chart", "headline": "Crops", "subtitle": "Apples, Almonds, Melons", "seconds": 2}])");
        RenderOptions keep;
        keep.keepWork = true; // the composer's props and narrations are read below
        const RenderResult result =
            test::waitFor(client.render(request, QStringLiteral("remotion"), QString(), 0, keep));
        const QString dir = client.renderDir();
        const QString composer = root() + QStringLiteral("/app/remotion-composer");
        QCOMPARE(result.path, dir + QStringLiteral("/render.mp4"));
        // The reported size must be that of the file after mastering, not of the video as the
        // composer left it.
        QCOMPARE(result.bytes, QFileInfo(result.path).size());
        // The composer's sound is mastered as every render's is.
        const QString missed = test::missedFigures(test::loudness(result.path));
        QVERIFY2(missed.isEmpty(), qPrintable(missed));
        QCOMPARE(read(root() + QStringLiteral("/bin/npx.cwd")).trimmed(), composer);
        // The output path is the fifth argument, which is where the fake script writes its video.
        // The entry file is given with its full path, while the script's working folder is the
        // composer project.
        QCOMPARE(read(root() + QStringLiteral("/bin/npx.args")).trimmed().split(QLatin1Char('\n')),
                 (QStringList{"remotion", "render", composer + "/src/index.tsx", "Explainer",
                              dir + "/render.mp4", "--props", dir + "/rm_props.json"}));

        const Json props = Json::parse(read(dir + QStringLiteral("/rm_props.json")).toStdString());
        // The subtitle names three labels and no numbers, so the values fall evenly by position:
        // 100, then two thirds as 67 and one third as 33.
        QCOMPARE(
            QString::fromStdString(props["cuts"][1]["chartData"].dump()),
            QStringLiteral(
                R"([{"label":"Apples","value":100},{"label":"Almonds","value":67},{"label":"Melons","value":33}])"));
        // The last cut's end is the length of the whole video. It is read from the props and not
        // summed from the requested 1.5 and 2 seconds, so the checks below hold whatever length
        // the scenes were given.
        const double total = props["cuts"][1]["out_seconds"].get<double>();
        QVERIFY2(qAbs(result.seconds - total) <= 0.01,
                 qPrintable(QStringLiteral("%1 against %2").arg(result.seconds).arg(total)));
        // Captions follow the cuts: the composer lays scenes end to end, without crossfades.
        QCOMPARE(result.narration.size(), 2);
        // The cuts' times are rounded to milliseconds.
        QVERIFY(qAbs(result.narration[1].start - props["cuts"][1]["in_seconds"].get<double>()) <
                0.0005);
        // Rounding to milliseconds moves a time by at most half of one, which is the margin used
        // here. The last span ends with the video.
        QVERIFY(qAbs(result.narration[1].end - total) < 0.0005);
        // The spoken text is the headline and the subtitle joined by a full stop, though the chart
        // shows the subtitle as separate labels.
        QCOMPARE(result.narration[1].text, QStringLiteral("Crops. Apples, Almonds, Melons"));

        // The narration track is as long as the cuts together.
        const double track = test::waitFor(mediaDurationSeconds(
            runner, composer + QStringLiteral("/public/studio_narration.wav")));
        QVERIFY2(qAbs(track - total) < 0.05,
                 qPrintable(QStringLiteral("track %1 cuts %2").arg(track).arg(total)));

        // The script now fails before it writes a video. The client is expected to throw, with the
        // script's error output in the message.
        qputenv("FAKE_NPX_FAIL", "1");
        try {
            test::waitFor(client.render(request, QStringLiteral("remotion"), QString()));
            // Reached only when render() returned instead of throwing.
            QFAIL("failed composer accepted");
        } catch (const RenderException& e) {
            QCOMPARE(e.message(),
                     QStringLiteral("remotion failed: Error: composition Explainer not found"));
        }
    }

    // A narration piece or the track's join that fails, or writes nothing, ends the render
    // before the composer runs: it must never get the previous render's track. The fake npx
    // logs the md5 of every track it was handed.
    void aFailedNarrationTrackNeverReachesTheComposer_data() {
        // The rows cross two steps, one scene's piece and the joined track, with two ways to fail.
        // A loud failure ends with an error from ffmpeg; a quiet one reports nothing, so the
        // client can notice it only by the file that is not there, and its message names that
        // file.
        QTest::addColumn<QString>("failing");
        QTest::addColumn<bool>("quietly");
        QTest::addColumn<QString>("message");
        QTest::newRow("a piece fails")
            << "rm_seg_1.wav" << false << "ffmpeg failed: forced failure";
        QTest::newRow("a piece writes nothing")
            << "rm_seg_1.wav" << true << "ffmpeg produced no file rm_seg_1.wav";
        QTest::newRow("the join fails")
            << "studio_narration.wav" << false << "ffmpeg failed: forced failure";
        QTest::newRow("the join writes nothing")
            << "studio_narration.wav" << true << "ffmpeg produced no file studio_narration.wav";
    }
    void aFailedNarrationTrackNeverReachesTheComposer() {
        QFETCH(QString, failing);
        QFETCH(bool, quietly);
        QFETCH(QString, message);
        const QString npx = root() + QStringLiteral("/bin/npx");
        // The log is appended to, so it gets one line for each run of the composer. The exit codes
        // tell a missing track (3) from a video that could not be made (4). The relative path
        // works because the client runs npx in the composer folder.
        write(npx, "#!/bin/sh\nmd5sum public/studio_narration.wav >> \"$0.md5\" || exit 3\n" +
                       writeVideo);
        test::FfmpegStandIn ffmpeg(root() + QStringLiteral("/ffmpeg-bin"));
        SystemCommandRunner runner;
        VoiceSettings voice(m_stores->preferences, m_stores->secrets, runner);
        RenderClient client(runner, voice, PlatformProfile::host(),
                            {root() + QStringLiteral("/app")});
        // Only the first headline changes between renders, which is enough to make the narration,
        // and so the track's checksum, differ.
        const auto request = [](const char* headline) {
            Json scenes = Json::array();
            scenes.push_back({{"headline", headline}, {"seconds", 1.5}});
            scenes.push_back({{"headline", "and then"}, {"seconds", 1.5}});
            return scenes;
        };
        RenderOptions keep;
        keep.keepWork = true; // its narration track is looked at below
        // This render succeeds and leaves the track that the failing one must not pass on.
        test::waitFor(
            client.render(request("Bees"), QStringLiteral("remotion"), QString(), 0, keep));
        const QString track = root() + QStringLiteral("/app/remotion-composer/public/"
                                                      "studio_narration.wav");
        // The old track has to be there first; otherwise its absence after the failure would prove
        // nothing.
        QVERIFY(QFileInfo(track).size() > 0);

        test::FfmpegStandIn::failOn(failing, quietly);
        try {
            test::waitFor(client.render(request("Wasps"), QStringLiteral("remotion"), QString()));
            QFAIL("a render without its own narration track passed");
        } catch (const RenderException& e) {
            QCOMPARE(e.message(), message);
        }
        // The failed render must leave no track behind, neither the earlier one nor a part of its
        // own.
        QVERIFY(!QFileInfo::exists(track));

        // The next render's track is its own.
        test::FfmpegStandIn::failOn(QString());
        test::waitFor(client.render(request("Ants"), QStringLiteral("remotion"), QString()));
        const QStringList tracks = read(npx + QStringLiteral(".md5")).trimmed().split('\n');
        // Two lines stand for the first and the last render. A third would mean that the composer
        // ran during the failed one.
        QCOMPARE(tracks.size(), 2);
        // The checksum is the first word of each line; the file name after it is the same in both.
        // Different sums show that the last render did not reuse the first one's track.
        QVERIFY(tracks[0].section(' ', 0, 0) != tracks[1].section(' ', 0, 0));
    }

    void rendersThroughTheComposerInAFolderWithFilterCharacters() {
        // ":", "'", ",", "[" and ";" in the media folder's and the composer's paths must reach
        // FFmpeg (the narration track) and npx intact.
        const QString odd = root() + QStringLiteral("/we:ird'o,ne[1];x");
        QVERIFY(QDir().mkpath(odd + QStringLiteral("/tmp")));
        // Set before the client is made, so that its work folder is created under the odd path.
        // The check on renderDir() below makes sure that it was.
        qputenv("TMPDIR", QFile::encodeName(odd + QStringLiteral("/tmp")));
        makeComposer(odd);
        SystemCommandRunner runner;
        VoiceSettings voice(m_stores->preferences, m_stores->secrets, runner);
        RenderClient client(runner, voice, PlatformProfile::host(), {odd});
        const Json request = Json::parse("[{\"headline\": \"Bees\", \"seconds\": 1.5}, "
                                         "{\"headline\": \"Crops\", \"seconds\": 2}]");
        RenderOptions keep;
        keep.keepWork = true; // its work files are read below
        const RenderResult result =
            test::waitFor(client.render(request, QStringLiteral("remotion"), QString(), 0, keep));
        const QString dir = client.renderDir();
        const QString composer = odd + QStringLiteral("/remotion-composer");
        QVERIFY(dir.startsWith(odd));
        QCOMPARE(result.path, dir + QStringLiteral("/render.mp4"));
        QCOMPARE(read(root() + QStringLiteral("/bin/npx.cwd")).trimmed(), composer);
        // Comparing the whole list shows that each path arrived as a single argument, neither
        // split nor changed by quoting. The records are still found in the plain bin folder, since
        // the script names them after itself.
        QCOMPARE(read(root() + QStringLiteral("/bin/npx.args")).trimmed().split(QLatin1Char('\n')),
                 (QStringList{"remotion", "render", composer + "/src/index.tsx", "Explainer",
                              dir + "/render.mp4", "--props", dir + "/rm_props.json"}));
        const Json props = Json::parse(read(dir + QStringLiteral("/rm_props.json")).toStdString());
        const double total = props["cuts"][1]["out_seconds"].get<double>();
        const double track = test::waitFor(mediaDurationSeconds(
            runner, composer + QStringLiteral("/public/studio_narration.wav")));
        // A track of the right length shows that FFmpeg read and wrote its files under these
        // paths, where a colon, quote or bracket taken for filter syntax would have broken the
        // command.
        QVERIFY2(qAbs(track - total) < 0.05,
                 qPrintable(QStringLiteral("track %1 cuts %2").arg(track).arg(total)));
    }

    // A composer video without any sound still gets the bed, at the loudness of every render,
    // and a music file that is gone is left out with a warning rather than failing the render.
    void aComposerVideoWithoutSoundGetsTheMusic() {
        const QString npx = root() + QStringLiteral("/bin/npx");
        // The only input is a picture source of 3.5 s, the sum of the two scenes, so the video has
        // no audio stream at all. With exec the script ends with ffmpeg's own exit code.
        write(npx, "#!/bin/sh\nexec ffmpeg -hide_banner -nostdin -loglevel error -y -f lavfi -i "
                   "color=c=black:s=160x90:r=30:d=3.5 -c:v libx264 -preset ultrafast \"$5\"\n");
        const QString music = root() + QStringLiteral("/bed.ogg");
        test::makeTone(music, 440, 60, 0.05);
        SystemCommandRunner runner;
        VoiceSettings voice(m_stores->preferences, m_stores->secrets, runner);
        RenderClient client(runner, voice, PlatformProfile::host(),
                            {root() + QStringLiteral("/app")});
        const Json request = Json::parse(R"([{"headline": "Bees", "seconds": 1.5},
                                             {"title": "Quiet", "seconds": 2}])");
        RenderOptions options;
        options.music = MusicBed{music, MusicBed::defaultLevel, true};
        const RenderResult result = test::waitFor(
            client.render(request, QStringLiteral("remotion"), QString(), 0, options));
        // No warning while the music is there, so the one expected later can be put down to its
        // removal.
        QVERIFY(result.warnings.isEmpty());
        const QString missed = test::missedFigures(test::loudness(result.path));
        QVERIFY2(missed.isEmpty(), qPrintable(missed));
        // The mixed sound has to last as long as the pictures, 1.5 + 2 = 3.5 s, give or take a
        // tenth for the audio encoding.
        QVERIFY2(std::abs(test::audioSeconds(result.path) - 3.5) < 0.1,
                 qPrintable(QString::number(test::audioSeconds(result.path))));

        // The options still name the file, so the second render asks for music that can no longer
        // be read.
        QVERIFY(QFile::remove(music));
        const RenderResult without = test::waitFor(
            client.render(request, QStringLiteral("remotion"), QString(), 0, options));
        QCOMPARE(without.warnings.size(), 1);
        // The warning must contain the path, so that the user can tell which file was left out.
        QVERIFY2(without.warnings.first().contains(music), qPrintable(without.warnings.first()));
        QVERIFY(QFileInfo(without.path).size() > 0);
    }
};

QTEST_GUILESS_MAIN(TestRenderRemotion)
#include "tst_render_remotion.moc"
