#pragma once

#include "platform/command_runner.h"
#include "render_files.h"
#include "render_lock.h"
#include "render_result.h"
#include "render_scene.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

namespace corvena {

class RenderEvents;
class VoiceSettings;

// One tool run of a render, checked by `RenderJob::runChecked`.
struct ToolRun {
    QString tool;
    QStringList arguments;
    // The file the run must leave, not empty; none: only the exit code is checked.
    QString output;
    std::chrono::milliseconds timeout = std::chrono::seconds(180);
    QString workingDirectory;
    // How a failure names the tool ("remotion failed: …"); empty: the tool's own name.
    QString failureName;
};

// One render from its request to its file, whatever renderer makes the video. It owns what
// every renderer shares: the request's scenes, the render's id and options, the render folder's
// lock, the files written there (removed again when the render fails), progress, and the one
// checked way to run a tool. It ends a render at its next step when the client has gone away
// or the render was cancelled; cancelling also kills the tools it is running at once.
class RenderJob {
public:
    struct Inputs {
        RenderEvents& client;
        CommandRunner& runner;
        VoiceSettings& voiceSettings;
        quint64 id = 0;
        QList<RenderScene> scenes; // read from the request by parseRenderRequest
        QString voice;
        RenderOptions options;
        QString dir; // the render folder
    };

    explicit RenderJob(Inputs inputs);
    ~RenderJob();
    RenderJob(const RenderJob&) = delete;
    RenderJob& operator=(const RenderJob&) = delete;

    quint64 id() const { return m_id; }
    const QList<RenderScene>& scenes() const { return m_scenes; }
    int sceneCount() const { return int(m_scenes.size()); }
    const QString& voice() const { return m_voice; }
    const RenderOptions& options() const { return m_options; }
    const QString& dir() const { return m_dir; }
    // A file of the render folder.
    QString path(const QString& name) const { return m_dir + QLatin1Char('/') + name; }
    RenderFiles& files() { return m_files; }
    CommandRunner& runner() { return m_runner; }
    // The settings the render's narration goes through.
    VoiceSettings& voiceSettings() { return m_voiceSettings; }

    // "render.mp4" in the render folder: where every renderer leaves the video. Remembered
    // among the render's files.
    const QString& output();
    // Removes a file left by an earlier render, so that it never passes for this render's.
    // Throws RenderException when it stays.
    static void removeStale(const QString& path);

    // Step `step` of `steps`, with a line saying what is being done.
    void progress(int step, int steps, const QString& text);
    // Something the render goes on without, naming its scene: told at once (the client's
    // warning signal) and kept for the result.
    void warn(const QString& text);
    const QStringList& warnings() const { return m_warnings; }

    // The selected voice failed, so the system voice narrates every scene of the render.
    bool voiceFellBack() const { return m_voiceFellBack; }
    void fallBackToSystemVoice() { m_voiceFellBack = true; }

    // Throws RenderException "the render was cancelled" after cancel(), and "the render was
    // abandoned" once the client is gone. Called after every wait.
    void checkGoing() const;
    bool cancelled() const { return m_cancelled; }
    // Ends the render: tools run through the job are killed now, a renderer's own work is
    // stopped through onCancel, and the render fails at its next step.
    void cancel();
    // Called once when the render is cancelled (renderers with processes of their own).
    void setOnCancel(std::function<void()> stop) { m_onCancel = std::move(stop); }

    // Runs a tool for this render. A non-zero exit, or an output that is missing or empty
    // afterwards, fails the render with the tool's last lines ("ffmpeg failed: …"); a stopped
    // or cancelled render fails as such.
    QCoro::Task<CommandResult> runChecked(ToolRun run);
    // The same run without the checks, for a caller that falls back on failure itself (the
    // crossfade join).
    QCoro::Task<CommandResult> runUnchecked(ToolRun run);

    // The render folder's lock, once no other render holds it; says so while it waits.
    QCoro::Task<RenderLock> waitForTurn();

private:
    RunOptions runOptions(const ToolRun& run) const;

    QPointer<RenderEvents> m_client;
    CommandRunner& m_runner;
    VoiceSettings& m_voiceSettings;
    quint64 m_id;
    QList<RenderScene> m_scenes;
    QString m_voice;
    RenderOptions m_options;
    QString m_dir;
    QString m_output;
    RenderFiles m_files;
    // Named as every run's owner: deleting it stops them (a cancel); it is the client's child,
    // so a client that goes away stops them too.
    QPointer<QObject> m_runOwner;
    QStringList m_warnings;
    bool m_cancelled = false;
    bool m_voiceFellBack = false;
    std::function<void()> m_onCancel;
};

} // namespace corvena
