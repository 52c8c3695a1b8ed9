// The studio's production stages: approvals, the opening lines and revisions by the agent.
#include "agent/agent_service.h"
#include "agent/conversation_controller.h"
#include "models/pipeline_stage.h"
#include "studio.h"

#include <QPointer>

#include <cmath>

namespace corvena {

const QString Studio::planFailedNotice =
    QStringLiteral("The agent could not plan this brief — showing the sample plan. Is Ollama "
                   "running?");

// Any value other than the two tested, an empty one included, gets the Remotion sentence.
QString Studio::runtimeSentence(const QString& runtime) {
    if (runtime == QLatin1String("native"))
        return QStringLiteral("Runtime is native, so the video shows the cards, charts and photos "
                              "exactly as the preview does.");
    if (runtime == QLatin1String("ffmpeg"))
        return QStringLiteral("Runtime is FFmpeg, so the cards render fast as designed titles.");
    return QStringLiteral("Runtime is Remotion so the stat and chart cards animate.");
}

// Gives a single agent line for a reopened project. The length is the last scene's end, not a sum,
// so it relies on the scenes being in time order: an end of 22.6 reads "23s", and no scenes read
// "0 scenes · 0s". A missing or blank brief picks the shorter greeting. Name, brief and plan go
// into one arg() call, which substitutes them in one pass, so a "%1" typed in a brief stays as it
// is.
QList<ChatMessage> Studio::reopeningLines(const QString& name, const std::optional<QString>& brief,
                                          const QList<Scene>& scenes) {
    const auto n = scenes.size();
    const long long seconds = scenes.isEmpty() ? 0 : std::llround(scenes.last().endSeconds);
    const QString trimmed = brief ? brief->trimmed() : QString();
    const QString plan = QStringLiteral("%1 scenes · %2s").arg(n).arg(seconds);
    return {{ChatRole::agent,
             trimmed.isEmpty() ? QStringLiteral("Welcome back to “%1” — %2.").arg(name, plan)
                               : QStringLiteral("Welcome back to “%1”. The brief: “%2” — %3.")
                                     .arg(name, trimmed, plan),
             QStringLiteral("scene_plan · ") + plan}};
}

// Picks one of three openings from the brief and planFailed. A failed plan counts only when there
// is a brief to quote; with a blank one the sample opening below is used whatever planFailed says.
// The runtime matters to that sample opening alone.
QList<ChatMessage> Studio::seedConversation(const std::optional<QString>& brief,
                                            const QList<Scene>& scenes, bool planFailed,
                                            const QString& runtime) {
    const QString trimmed = brief ? brief->trimmed() : QString();
    const auto n = scenes.size();
    const long long seconds = scenes.isEmpty() ? 0 : std::llround(scenes.last().endSeconds);
    if (planFailed && !trimmed.isEmpty()) {
        // The scenes are the sample plan, not a plan of this brief: say so instead of claiming it.
        return {
            {ChatRole::user, trimmed, std::nullopt},
            {ChatRole::agent,
             QStringLiteral("I could not plan this brief — the local agent did not answer with a "
                            "usable plan. Here is the sample plan to start from: edit its scenes, "
                            "or start Ollama and create the video again."),
             QStringLiteral("scene_plan · %1 scenes · %2s · sample plan").arg(n).arg(seconds)},
        };
    }
    // The beats, scene count and seconds in this opening are fixed text, unlike the other two,
    // which count the scenes passed in. A different sample plan needs this wording changed as
    // well.
    if (trimmed.isEmpty()) {
        return {
            {ChatRole::user,
             QStringLiteral("Make a short, punchy explainer about the world in numbers."),
             std::nullopt},
            {ChatRole::agent,
             QStringLiteral(
                 "Locked the brief: 23s, social pacing, data-forward. I split it into "
                 "five beats — hook, population, megacities, energy mix, and a close. ") +
                 runtimeSentence(runtime),
             std::nullopt},
            {ChatRole::agent, QStringLiteral("Here is the scene plan for your review."),
             QStringLiteral("scene_plan · 5 scenes · 23s")},
        };
    }
    return {
        {ChatRole::user, trimmed, std::nullopt},
        {ChatRole::agent,
         QStringLiteral("Locked the brief. I split it into %1 scenes — select any in the timeline "
                        "to edit it, then "
                        "approve to advance.")
             .arg(n),
         QStringLiteral("scene_plan · %1 scenes · %2s").arg(n).arg(seconds)},
    };
}

// Approving means something else at two stages: publish exports the newest render, and compose
// opens the render dialog. Neither moves the stage here; from compose it is keepRender that
// advances it, once a finished video has been copied into the project. Any other stage steps
// forward by one.
QCoro::Task<void> Studio::approveStage() {
    if (atPublish()) {
        co_await exportFinal();
        co_return;
    }
    if (atCompose()) {
        openRender();
        co_return;
    }
    // stageName() follows m_stage, so the approved name has to be read before the increment and
    // the next one after it.
    const QString approved = stageName();
    m_stage += 1;
    const QString next = stageName();
    // The line is the project's too: written with the stage, in the same immediate write.
    m_conversation->addAgentLine(QStringLiteral("%1 approved. Working on %2…").arg(approved, next));
    Q_EMIT changed();
    saveNow();
    m_inputs.host.toast(QStringLiteral("%1 approved → entering %2…").arg(approved, next));
    // The task starts at once and carries on after its handle is dropped, so its line reaches the
    // conversation later, after the approval has been saved.
    summarize(next); // not waited for: approvals never wait on the agent
}

// Takes the name by value because approveStage does not wait: its local string is gone by the time
// the agent answers, and a reference would dangle.
QCoro::Task<void> Studio::summarize(QString next) {
    QPointer<Studio> alive(this);
    AgentService& agent = m_inputs.agent;
    QString line;
    try {
        line = (co_await agent.summarizeStage(next)).trimmed();
    } catch (...) {
        // With the agent failing, a fixed line stands in, so the approved stage still gets its
        // entry in the conversation.
        line = QStringLiteral("Drafted the %1 stage.").arg(next);
    }
    if (!alive || m_disposed)
        co_return;
    m_conversation->addAgentLine(line, QStringLiteral("%1 · ready for review").arg(next));
}

QCoro::Task<void> Studio::revise() {
    QPointer<Studio> alive(this);
    StudioHost& host = m_inputs.host;
    const std::optional<QString> instruction = co_await host.askRevision();
    if (!alive || m_disposed || !instruction || instruction->trimmed().isEmpty())
        co_return;
    m_revising = true;
    Q_EMIT changed();

    // Copied after the prompt is answered, so the scene selected at that moment is the one
    // revised. The copy also keeps the id and title usable if the selection changes or the scene
    // is edited while the agent works.
    const Scene asked = scene();
    AgentService& agent = m_inputs.agent;
    std::optional<Scene> revised;
    try {
        // A failure leaves revised empty, which gives index -1 below and ends in the same notice
        // as a scene that has left the history.
        revised = co_await agent.reviseScene(asked, *instruction);
    } catch (...) {
    }
    if (!alive || m_disposed)
        co_return;
    // The answer belongs to the scene it was asked about, wherever that scene is now.
    const int index = revised ? m_history.indexOf(asked.id) : -1;
    if (index < 0) {
        host.toast(QStringLiteral("Could not revise — is the agent (Ollama) running?"));
    } else {
        // Built on the scene as it stands now, not on the copy that was sent, so other edits made
        // during the wait survive. Only the headline and subtitle are taken from the agent's
        // answer; anything else it changed is dropped.
        m_history.replaceAt(index, scenes()[index].copyWith({.headline = revised->headline,
                                                             .subtitle = revised->subtitle}));
        save();
        m_conversation->addAgentLine(
            QStringLiteral("Revised \"%1\": %2").arg(asked.title, revised->headline));
    }
    // Reached by both outcomes, so a failed revision also ends the busy state.
    m_revising = false;
    Q_EMIT changed();
}

} // namespace corvena
