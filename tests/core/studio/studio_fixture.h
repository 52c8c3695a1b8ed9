/*
 * Builds a real Studio on faked surroundings: the agent and media search talk to a local test
 * server, command-line tools are answered by a lambda, and the host returns answers set
 * beforehand. A test calls open() with its scenes, acts on the Studio, then reads what the host
 * recorded or what reached the project store. Saves are debounced and written on a worker thread,
 * so writes() and stored() first settle them. The Studio works on the fixture's own members and
 * must be destroyed before the fixture is.
 */
#pragma once

#include "agent/agent_service.h"
#include "images/media_settings.h"
#include "platform/secret_box.h"
#include "projects/project_saver.h"
#include "projects/project_store.h"
#include "runtimes/render_client.h"
#include "studio/studio.h"
#include "support/fake_command_runner.h"
#include "support/fixed_clock.h"
#include "support/isolated_environment.h"
#include "support/memory_preferences.h"
#include "support/test_http_server.h"
#include "tools/provider_manager.h"
#include "voice/tts_client.h"
#include "voice/voice_settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QTest>

#include <atomic>

namespace corvena::test {

// The project store in the environment's data folder, counting its writes.
class CountingProjectStore final : public ProjectStore {
public:
    using ProjectStore::ProjectStore;
    std::atomic<int> writes = 0; // made on the saver's worker thread
    std::optional<QString> failWith;
    std::optional<QString> save(const StudioProject& project) override {
        // Counted before the failure check, so a save refused through failWith still adds one and
        // a test can see that it was attempted.
        ++writes;
        if (failWith)
            return failWith;
        return ProjectStore::save(project);
    }
};

// Records what the Studio asks of its host and replies from the answer fields. A field left unset
// replies with nullopt, so a test sets only the answers it needs.
class FakeStudioHost final : public StudioHost {
public:
    QStringList toasts;
    std::optional<QString> revisionAnswer;
    std::optional<QString> saveAnswer;
    QStringList suggestedNames;
    QList<RenderDialogRequest> renders;
    std::optional<QString> audioAnswer;
    std::optional<QString> imageAnswer;
    std::optional<QString> videoAnswer;

    void toast(const QString& message) override { toasts << message; }
    // A copy: QCoro 0.8 moves from an lvalue given to co_return.
    QCoro::Task<std::optional<QString>> askRevision() override {
        co_return std::optional<QString>(revisionAnswer);
    }
    std::optional<QString> saveFile(const QString& name) override {
        suggestedNames << name;
        return saveAnswer;
    }
    void openRenderDialog(RenderDialogRequest request) override { renders << std::move(request); }
    std::optional<QString> openAudioFile() override { return audioAnswer; }
    std::optional<QString> openImageFile() override { return imageAnswer; }
    std::optional<QString> openVideoFile() override { return videoAnswer; }
};

// Every service of the studio: the agent and Pexels against a test server, the tools faked.
struct StudioFixture {
    // Members are built from top to bottom and destroyed in reverse. The services below take the
    // environment, server, stores and runner above them, so moving one up would hand it something
    // not yet built.
    IsolatedEnvironment env;
    TestHttpServer server;
    MemoryPreferences preferences;
    SecretBox secrets;
    FixedClock clock{1714557600000000};
    FakeCommandRunner runner;
    AgentService agent{std::make_unique<OllamaClient>(server.baseUrl().toString()), AssetFiles({})};
    VoiceSettings voice{preferences, secrets, runner};
    TtsClient tts{runner, voice};
    RenderClient render{runner, voice};
    ProviderManager provider{agent, tts, runner};
    CountingProjectStore projects{preferences, clock, env.dataHome()};
    ProjectSaver saver{projects, std::chrono::milliseconds(50)};
    MediaSettings media{preferences, secrets, server.baseUrl().toString()};
    FakeStudioHost host;

    StudioFixture() {
        // Programs not matched here get a default CommandResult and write nothing.
        runner.answer = [](const FakeCommandRunner::Call& call) {
            // Only a synthesis writes a wave file, to the path after "-w"; a voice listing
            // ("--voices") writes nothing.
            const qsizetype out = call.arguments.indexOf(QStringLiteral("-w"));
            // indexOf gives -1 when "-w" is absent, and the second check keeps a trailing "-w"
            // without a path from reading past the list.
            if (call.program == QLatin1String("espeak-ng") && out >= 0 &&
                out + 1 < call.arguments.size()) {
                QFile wav(call.arguments[out + 1]);
                if (wav.open(QIODevice::WriteOnly))
                    wav.write(QByteArray(51300, 'w'));
            }
            // Whatever file is probed, its length reads as 3.2, so lengths in studio tests do not
            // depend on the bytes written above.
            if (call.program == QLatin1String("ffprobe"))
                return CommandResult{0, QStringLiteral("3.2\n"), {}};
            return CommandResult{};
        };
    }

    // Probes the studio started must end before the services they use go away.
    ~StudioFixture() {
        // The wait runs the event loop so that a probe can finish. The members are still alive
        // here, as they are destroyed only after this body.
        if (!QTest::qWaitFor([this] { return !provider.probing(); }, 5000))
            qWarning("a provider probe outlived the studio test");
    }

    // The title follows from the id: scene("s1", 0, 4) is titled "Title s1" and runs from 0 to 4
    // seconds.
    static Scene scene(const QString& id, double start, double end,
                       const QString& headline = QString()) {
        Scene s;
        s.id = id;
        s.title = QStringLiteral("Title ") + id;
        s.startSeconds = start;
        s.endSeconds = end;
        s.headline = headline;
        return s;
    }

    // The defaults give a project with a brief, at stage 2, whose plan did not fail and which has
    // no renders yet.
    std::unique_ptr<Studio> open(QList<Scene> scenes,
                                 std::optional<QString> brief = QStringLiteral("A brief"),
                                 int stage = 2, bool planFailed = false,
                                 QList<KeptRender> renders = {}) {
        return std::make_unique<Studio>(Studio::Inputs{
            agent, tts, render, provider, saver, media, clock, host, QStringLiteral("proj_1"),
            QStringLiteral("My Video: Q3!"), stage, QStringLiteral("Samantha"),
            QStringLiteral("ffmpeg"), brief, std::move(scenes), std::move(renders),
            env.dataHome() + QStringLiteral("/renders"), planFailed});
    }

    // What is written once every scheduled save has run (without waiting for its debounce).
    void settleSaves() {
        // The order matters: flush() hands over what is still scheduled, waitForWrites() lets the
        // worker finish it, and only then are there signals to deliver.
        saver.flush();
        saver.waitForWrites();
        QCoreApplication::processEvents(); // the saver's signals
    }
    // Failed attempts are included, as the store counts before it fails.
    int writes() {
        settleSaves();
        return projects.writes;
    }
    // Reads back from the store rather than from memory. An empty store gives a default project,
    // so a test should check a field that it set.
    StudioProject stored() {
        settleSaves();
        const auto list = projects.load();
        return list.isEmpty() ? StudioProject() : list.first();
    }
};

} // namespace corvena::test
