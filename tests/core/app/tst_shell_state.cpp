/*
 * Drives a shell through its project life and reads back what it then reports: a fresh shell, a
 * started project, a reopened one, and the inputs it prepares for the studio. init() builds the
 * services in dependency order and makeShell() hands them to a new shell, so a test can hold
 * several shells over the same preferences, secrets and clock. Project names are checked
 * separately, by feeding briefs to the free function deriveName(). The last test leaves these
 * services aside and builds an AppServices of its own, to follow the update addresses from the
 * build settings to their users.
 */
#include "agent/agent_service.h"
#include "app/app_services.h"
#include "app/derive_name.h"
#include "app/shell_state.h"
#include "core/studio/studio_fixture.h"
#include "images/media_settings.h"
#include "models/sample_plan.h"
#include "models/studio_project.h"
#include "platform/ini_preferences.h"
#include "platform/secret_box.h"
#include "projects/project_store.h"
#include "render/renderer.h"
#include "runtimes/render_client.h"
#include "support/fake_command_runner.h"
#include "support/fixed_clock.h"
#include "support/isolated_environment.h"
#include "support/wait_for.h"
#include "tools/provider_manager.h"
#include "updates/update_checker.h"
#include "voice/tts_client.h"
#include "voice/voice_settings.h"

#include <QSignalSpy>
#include <QTest>

using namespace corvena;

// Qt Test runs the slots on one instance. The clock, the runner and the agent are held by value
// and carry over from test to test; what sits behind a pointer is rebuilt by init() for every test
// and every data row.
class TestShellState : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::IsolatedEnvironment> m_env;
    std::unique_ptr<IniPreferences> m_preferences;
    // This reading turns up again as the digits of the id in
    // startProjectOpensTheStudioInOneChange(), so the two must change together.
    test::FixedClock m_clock{1714557600000001};
    std::unique_ptr<SecretBox> m_secrets;
    test::FakeCommandRunner m_runner;
    AgentService m_agent{std::make_unique<OllamaClient>(QStringLiteral("http://127.0.0.1:1")),
                         AssetFiles({})};
    std::unique_ptr<VoiceSettings> m_voice;
    std::unique_ptr<TtsClient> m_tts;
    std::unique_ptr<ProviderManager> m_provider;

    // The shell works on objects this class owns. A test keeps its shell in a local, which is gone
    // before cleanup() resets them. A renderer passed as native is a plain pointer and stays the
    // caller's; null means that none is offered.
    std::unique_ptr<ShellState> makeShell(Renderer* native = nullptr) {
        return std::make_unique<ShellState>(
            ShellInputs{m_clock, *m_preferences, *m_secrets, m_runner, m_agent, *m_tts, *m_provider,
                        native},
            std::make_unique<UpdateChecker>(QStringLiteral("http://127.0.0.1:1/version.json"),
                                            QStringLiteral("1.1.1")));
    }

private Q_SLOTS:
    // The isolated environment comes first, so that preferences and secrets are opened inside it
    // and not in the user's own. The rest follows by need: the voice settings take both stores,
    // the narration client takes the voice settings, the provider manager takes the narration
    // client.
    void init() {
        m_env = std::make_unique<test::IsolatedEnvironment>();
        m_preferences = std::make_unique<IniPreferences>();
        m_secrets = std::make_unique<SecretBox>();
        m_voice = std::make_unique<VoiceSettings>(*m_preferences, *m_secrets, m_runner);
        m_tts = std::make_unique<TtsClient>(m_runner, *m_voice);
        m_provider = std::make_unique<ProviderManager>(m_agent, *m_tts, m_runner);
    }
    // Runs init() backwards, so that nothing outlives an object it was built on; the environment
    // goes last, after the stores opened in it.
    void cleanup() {
        m_provider.reset();
        m_tts.reset();
        m_voice.reset();
        m_secrets.reset();
        m_preferences.reset();
        m_env.reset();
    }

    // The rows cover two limits that apply after white space is collapsed: six words, then 48
    // UTF-16 units, with "…" added only when the second limit cuts.
    void deriveName_data() {
        QTest::addColumn<QString>("brief");
        QTest::addColumn<QString>("name");
        QTest::newRow("blank") << "  \t\n "
                               << "Untitled video";
        QTest::newRow("short") << "  Coffee   facts "
                               << "Coffee facts";
        // Words seven and eight are dropped without an ellipsis: the six left come to 27 units,
        // well under 48.
        QTest::newRow("eight words") << "one two\tthree\n four  five six seven eight"
                                     << "one two three four five six";
        // Four groups of ten, four blanks and four letters make exactly 48, the longest name that
        // stays whole.
        const QString exact48 = QStringLiteral("abcdefghij abcdefghij abcdefghij abcdefghij abcd");
        QTest::newRow("48 characters") << exact48 << exact48;
        // Six words pass the word limit, but at 60 units the text is cut: 48 are kept, up to
        // "abcdefgh", and the ellipsis makes 49.
        QTest::newRow("60 characters")
            << "abcdefghi abcdefghi abcdefghi abcdefghi abcdefghi abcdefghij"
            << "abcdefghi abcdefghi abcdefghi abcdefghi abcdefgh…";
        QTest::newRow("unicode") << "Über die Straße gehen"
                                 << "Über die Straße gehen";
        // Unicode white space separates words like a blank.
        QTest::newRow("no-break and ideographic spaces")
            << QStringLiteral("one\u00A0two\u3000three\u2003four five six seven")
            << "one two three four five six";
        // 47 units then a bee (a surrogate pair): the cut falls before the pair, not inside it.
        const QString bee = QStringLiteral("\U0001F41D");
        QTest::newRow("pair at the cut")
            << QStringLiteral("abcdefghij abcdefghij abcdefghij abcdefghij abc") + bee +
                   QStringLiteral("gh")
            << QStringLiteral("abcdefghij abcdefghij abcdefghij abcdefghij abc…");
        // Here 46 units and the pair end exactly at 48, so the bee stays and the ellipsis follows
        // it.
        QTest::newRow("pair before the cut")
            << QStringLiteral("abcdefghij abcdefghij abcdefghij abcdefghij ab") + bee +
                   QStringLiteral("gh")
            << QStringLiteral("abcdefghij abcdefghij abcdefghij abcdefghij ab") + bee + "…";
        // A flag is two pairs and a letter may carry a combining accent: neither is split.
        const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
        // The flag takes units 46 to 49. Backing off just the split pair would leave half a flag,
        // so the name goes back to 45 units.
        QTest::newRow("flag across the cut")
            << QStringLiteral("abcdefghij abcdefghij abcdefghij abcdefghij a") + flag +
                   QStringLiteral("gh")
            << QStringLiteral("abcdefghij abcdefghij abcdefghij abcdefghij a…");
        // The "e" is unit 48 and its accent unit 49: a cut at 48 would keep a bare "e", so the
        // letter goes too.
        QTest::newRow("accent at the cut")
            << QStringLiteral("abcdefghij abcdefghij abcdefghij abcdefghij abc") +
                   QStringLiteral("e\u0301gh")
            << QStringLiteral("abcdefghij abcdefghij abcdefghij abcdefghij abc…");
    }
    // The function is called with its namespace because this slot has the same name and would hide
    // it. 49 is 48 units plus the ellipsis, and isValidUtf16() fails on half a surrogate pair. No
    // brief at all gives the same name as a blank one.
    void deriveName() {
        QFETCH(QString, brief);
        QFETCH(QString, name);
        QCOMPARE(corvena::deriveName(brief), name);
        QVERIFY(corvena::deriveName(brief).size() <= 49);
        QVERIFY(corvena::deriveName(brief).isValidUtf16());
        QCOMPARE(corvena::deriveName(std::nullopt), QStringLiteral("Untitled video"));
    }

    // Before any project is started the shell already answers for one: the sample plan under the
    // fixed id "sample", not a "proj_" id made from the clock, and with no brief.
    void startsOnHomeWithTheSampleProject() {
        auto shell = makeShell();
        QCOMPARE(shell->view(), AppView::home);
        QCOMPARE(shell->scenes(), samplePlan());
        QCOMPARE(shell->projectId(), QStringLiteral("sample"));
        QCOMPARE(shell->projectName(), QStringLiteral("Untitled video"));
        QCOMPARE(shell->stage(), 2);
        QCOMPARE(shell->voice(), QStringLiteral("Samantha"));
        QCOMPARE(shell->runtime(), QStringLiteral("ffmpeg"));
        QVERIFY(!shell->brief());
    }

    // Where the program offers the native renderer, new projects render what they preview;
    // a stored project keeps its runtime.
    void newProjectsStartOnTheNativeRuntimeWhereOffered() {
        // Stands in for a renderer that is ready. The test asks for the runtimes but never
        // renders, so an empty result will do. It is declared before the shell that points to it
        // and so outlives it.
        struct Offered final : Renderer {
            QString runtime() const override { return QStringLiteral("native"); }
            QCoro::Task<bool> available() override { co_return true; }
            QCoro::Task<RenderResult> render(RenderJob&) override { co_return RenderResult{}; }
        } native;
        auto shell = makeShell(&native);
        QCOMPARE(test::waitFor(shell->render().runtimes()), (QStringList{"ffmpeg", "native"}));
        shell->startProject(std::nullopt, QStringLiteral("bees"));
        QCOMPARE(shell->runtime(), QStringLiteral("native"));
        StudioProject stored;
        stored.runtime = QStringLiteral("ffmpeg");
        shell->reopenProject(stored);
        QCOMPARE(shell->runtime(), QStringLiteral("ffmpeg"));
        // Without a renderer on offer the runtime is "ffmpeg", both in a fresh shell and after a
        // project is started.
        QCOMPARE(makeShell()->runtime(), QStringLiteral("ffmpeg"));
        auto plain = makeShell();
        plain->startProject(std::nullopt, QStringLiteral("bees"));
        QCOMPARE(plain->runtime(), QStringLiteral("ffmpeg"));
    }

    // View, scenes, brief, name and id all change, yet changed() is emitted once, so a listener
    // never has to show a half-opened project. The brief keeps its double blank as typed; just the
    // name derived from it is tidied.
    void startProjectOpensTheStudioInOneChange() {
        auto shell = makeShell();
        QSignalSpy changes(shell.get(), &ShellState::changed);
        Scene only;
        only.id = QStringLiteral("only");
        shell->startProject(QList<Scene>{only}, QStringLiteral("Why  the sky is blue"));
        QCOMPARE(changes.size(), 1);
        QCOMPARE(shell->view(), AppView::studio);
        QCOMPARE(shell->scenes(), QList<Scene>{only});
        QCOMPARE(shell->brief(), QStringLiteral("Why  the sky is blue"));
        QCOMPARE(shell->projectName(), QStringLiteral("Why the sky is blue"));
        QCOMPARE(shell->projectId(), QStringLiteral("proj_1714557600000001"));

        const QString firstId = shell->projectId();
        // Ids are made from the clock, which stands still until it is moved; the step is what this
        // test relies on for a second id. The clock keeps it for later tests, so the exact id is
        // compared before this line.
        m_clock.advance(1);
        shell->go(AppView::home);
        shell->startProject(std::nullopt, std::nullopt);
        QCOMPARE(shell->scenes(), samplePlan());
        QVERIFY(!shell->brief());
        QCOMPARE(shell->projectName(), QStringLiteral("Untitled video"));
        QVERIFY(shell->projectId().startsWith(QStringLiteral("proj_")));
        QVERIFY(shell->projectId() != firstId);
    }

    // Only a brief without a plan counts as a failed plan; the studio is told.
    void aBriefWithoutAPlanIsAFailedPlan() {
        auto shell = makeShell();
        shell->startProject(std::nullopt, QStringLiteral("bees"));
        QVERIFY(shell->planFailed());
        // A brief of blanks counts as no brief, so nothing was asked for and no plan can have
        // failed.
        shell->startProject(std::nullopt, QStringLiteral("   "));
        QVERIFY(!shell->planFailed());
        shell->startProject(samplePlan(), QStringLiteral("bees"));
        QVERIFY(!shell->planFailed());
        // Raises the flag again, since the start before it left it down; otherwise the reopening
        // below would have nothing to clear.
        shell->startProject(std::nullopt, QStringLiteral("bees"));
        shell->reopenProject(StudioProject());
        QVERIFY(!shell->planFailed());
    }

    // The shell first gets another project and another view, so that a field reopenProject() left
    // alone would show up as a leftover.
    void reopenProjectTakesTheStoredFields() {
        auto shell = makeShell();
        shell->startProject(std::nullopt, QStringLiteral("a brief"));
        StudioProject stored;
        stored.id = QStringLiteral("proj_42");
        stored.name = QStringLiteral("Stored");
        stored.stage = 5;
        stored.voice = QStringLiteral("Rachel");
        stored.runtime = QStringLiteral("remotion");
        stored.renders = {KeptRender{.path = QStringLiteral("/tmp/r.mp4")}};
        stored.brief = QStringLiteral("Why bees matter");
        stored.chat = {{ChatRole::user, QStringLiteral("Shorter hook, please"), std::nullopt}};
        shell->go(AppView::settings);
        shell->reopenProject(stored); // no scenes: the sample plan stands in
        QCOMPARE(shell->view(), AppView::studio);
        QCOMPARE(shell->scenes(), samplePlan());
        QCOMPARE(shell->brief(), stored.brief); // the project's own, not the last one's
        QCOMPARE(shell->projectId(), stored.id);
        QCOMPARE(shell->projectName(), stored.name);
        QCOMPARE(shell->stage(), 5);
        QCOMPARE(shell->voice(), stored.voice);
        QCOMPARE(shell->runtime(), stored.runtime);

        // With one scene of its own, even an empty one, the project no longer gets the sample
        // plan.
        stored.scenes = {Scene{}};
        shell->reopenProject(stored);
        QCOMPARE(shell->scenes(), stored.scenes);
        // The stored render goes on to the studio, so its first save keeps it.
        QCOMPARE(shell->renders(), stored.renders);
        test::FakeStudioHost host;
        // What the studio is opened with. The render client is compared by address: the studio
        // must work with the shell's own, not a second one.
        const Studio::Inputs inputs = shell->studioInputs(host);
        QCOMPARE(inputs.renders, stored.renders);
        QCOMPARE(inputs.chat, stored.chat); // its own conversation, and its brief
        QCOMPARE(inputs.brief, stored.brief);
        QVERIFY(inputs.reopened);
        QCOMPARE(inputs.projectId, QStringLiteral("proj_42"));
        QCOMPARE(&inputs.render, &shell->render());
        // A new project must not inherit from the reopened one: its renders, its chat and the
        // reopened mark are all gone.
        shell->startProject(std::nullopt, std::nullopt);
        QVERIFY(shell->renders().isEmpty());
        QVERIFY(!shell->studioInputs(host).reopened);
        QVERIFY(shell->studioInputs(host).chat.isEmpty());
    }

    // Identity is checked by address: asking twice gives the same object.
    void servicesAreMadeOnFirstUseAndKept() {
        auto shell = makeShell();
        ProjectStore& first = shell->projects();
        QCOMPARE(&shell->projects(), &first);
        // The temporary shell lives until the comparison is done, so both stores exist at once and
        // different addresses do mean different objects.
        QVERIFY(&makeShell()->projects() != &first);
        QCOMPARE(&shell->media(), &shell->media());
        // The shell's voice settings are its own, not the narration client's.
        QCOMPARE(&shell->voiceSettings(), &shell->voiceSettings());
        QVERIFY(&shell->voiceSettings() != &shell->tts().voiceSettings());

        // Each reads the store once: a source chosen in settings is seen there at once, and by
        // the narration client only when it had not loaded yet.
        m_voice->load();
        shell->voiceSettings().load();
        shell->voiceSettings().setSource(QStringLiteral("elevenlabs"));
        QCOMPARE(shell->voiceSettings().selected().id(), QStringLiteral("elevenlabs"));
        // The narration client speaks through m_voice, which loaded before the source was changed
        // and so still says "system".
        QCOMPARE(shell->tts().voiceSettings().selectedId(), QStringLiteral("system"));
    }

    // The feed is unset until start(). Both addresses grow from the one base in the build
    // settings: the feed by "/appcast-win.xml", the shell's manifest by "/version.json". The
    // interval, 21600 seconds, is six hours.
    void startUpHandsTheFeedToTheAutoUpdateService() {
        AppServices services(BuildSettings{QStringLiteral("http://127.0.0.1:8787"),
                                           QStringLiteral("https://updates.example")});
        QVERIFY(!services.autoUpdate().feedUrl());
        services.start();
        QCOMPARE(services.autoUpdate().feedUrl(),
                 QStringLiteral("https://updates.example/appcast-win.xml"));
        QCOMPARE(services.autoUpdate().checkIntervalSeconds(), 21600);

        const auto shell = services.makeShell();
        QCOMPARE(shell->updateChecker().manifestUrl(),
                 QStringLiteral("https://updates.example/version.json"));
        QCOMPARE(shell->updateChecker().currentVersion(), QStringLiteral("1.1.1"));
    }
};

// No window is needed, so a QCoreApplication is enough. The moc file below is included because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestShellState)
#include "tst_shell_state.moc"
