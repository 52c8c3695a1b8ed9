// The studio's music bed: a file the user picks is measured and kept with the project, its level
// and switch saved, handed to the render; a file that is no audio is refused with a notice, and
// a stored file that has gone is marked.
#include "studio_fixture.h"
#include "support/wait_for.h"

#include <QTest>

using namespace corvena;
using namespace corvena::test;

namespace {

QString writeFile(const QString& path) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("bytes");
    return path;
}

} // namespace

class TestStudioMusic : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aChosenFileIsKeptWithTheProjectAndRendered() {
        StudioFixture f;
        auto studio = f.open({StudioFixture::scene(QStringLiteral("s1"), 0, 3)});
        const QString song = writeFile(f.env.root() + QStringLiteral("/song.mp3"));
        f.host.audioAnswer = song;
        test::waitFor(studio->chooseMusic());
        QVERIFY(studio->music());
        QCOMPARE(studio->music()->path, song);
        QCOMPARE(studio->musicLength(), 3.2); // as ffprobe measured it
        QVERIFY(!studio->musicMissing());

        studio->setMusicLevel(-24);
        studio->setMusicLevel(12); // past the loudest setting: held at the voice's level
        QCOMPARE(studio->music()->levelDb, MusicBed::maximumLevel);
        studio->setMusicLevel(-24);
        studio->setMusicEnabled(false);
        const StudioProject stored = f.stored();
        QVERIFY(stored.music);
        QCOMPARE(stored.music->path, song);
        QCOMPARE(stored.music->levelDb, -24.0);
        QVERIFY(!stored.music->enabled);
        QCOMPARE(StudioProject::fromJson(stored.toJson()), stored);

        // Off: the render has no music; on: the render gets the bed.
        studio->openRender();
        QVERIFY(!f.host.renders.last().choices.music);
        studio->setMusicEnabled(true);
        studio->openRender();
        QVERIFY(f.host.renders.last().choices.music);
        QCOMPARE(f.host.renders.last().choices.music->levelDb, -24.0);
        // The dialog's own choices never carry the bed back into the project's choices.
        f.host.renders.last().onChoices(f.host.renders.last().choices);
        studio->removeMusic();
        studio->openRender();
        QVERIFY(!f.host.renders.last().choices.music);
        QVERIFY(!f.stored().music);
    }

    void aFileThatIsNoAudioIsRefused() {
        StudioFixture f;
        auto studio = f.open({StudioFixture::scene(QStringLiteral("s1"), 0, 3)});
        f.runner.answer = [](const FakeCommandRunner::Call& call) {
            // ffprobe finds no duration in it.
            if (call.program == QLatin1String("ffprobe"))
                return CommandResult{1, {}, QStringLiteral("Invalid data found")};
            return CommandResult{};
        };
        f.host.audioAnswer = writeFile(f.env.root() + QStringLiteral("/notes.mp3"));
        test::waitFor(studio->chooseMusic());
        QVERIFY(!studio->music());
        QCOMPARE(f.host.toasts.last(), QStringLiteral("notes.mp3 cannot be read as audio"));
        // A folder is no audio either, without asking ffprobe.
        f.host.audioAnswer = f.env.root();
        test::waitFor(studio->chooseMusic());
        QVERIFY(!studio->music());
    }

    void aStoredFileThatHasGoneIsMarked() {
        StudioFixture f;
        Studio::Inputs inputs{f.agent,
                              f.tts,
                              f.render,
                              f.provider,
                              f.saver,
                              f.media,
                              f.clock,
                              f.host,
                              QStringLiteral("proj_1"),
                              QStringLiteral("Music"),
                              2,
                              QStringLiteral("Samantha"),
                              QStringLiteral("native"),
                              std::nullopt,
                              {StudioFixture::scene(QStringLiteral("s1"), 0, 3)}};
        inputs.music = MusicBed{f.env.root() + QStringLiteral("/gone.mp3"), -18, true};
        Studio studio(std::move(inputs));
        QVERIFY(QTest::qWaitFor([&] { return studio.musicMissing(); }, 5000));
        QCOMPARE(studio.musicLength(), 0.0);
        // It stays the project's until the user chooses: the render leaves it out and says so.
        QVERIFY(studio.music());
        studio.dispose();
    }
};

QTEST_MAIN(TestStudioMusic)
#include "tst_studio_music.moc"
