#pragma once

#include "json/json_fields.h"
#include "runtimes/render_client.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace corvena {

class Desktop;
class FileDialogs;
class ProviderManager;

// The render dialog without its window: offers the video's format and captions, starts the
// render, follows its progress (with the time taken and an estimate of the time left), stops it
// on cancel, then offers the file (its caption files beside it), or after a failure a re-probe
// of the providers and a retry. Work that completes after close() changes nothing.
//
// A finished render ends in one of three states: complete; complete with warnings (each one
// listed: a missing photo, a voice that fell back, music that could not be read, whatever a
// step added); or not kept, when the video was made but its copy with the project failed, with
// Save a copy offered while the render folder still holds it.
class RenderDialogController : public QObject {
    Q_OBJECT

public:
    enum class Phase { options, rendering, keeping, done, notKept, error, cancelled };
    // words: burned in, the word being said lit in the scene's accent.
    enum class Captions { none, files, burned, words };
    // What the user chose before the render; the studio keeps them with the project.
    struct Choices {
        QString format = QStringLiteral("16:9");
        Captions captions = Captions::files;
        // Charts build, numbers count and photos drift (each scene's own switch still holds).
        bool motion = true;
        // The project's music, laid under the narration by every renderer.
        std::optional<MusicBed> music;
    };

    // Where a finished render was kept (the dialog's actions use it from then on: a later
    // render replaces the render folder's file), or why it could not be.
    struct Kept {
        std::optional<QString> path;
        QString failure;
        QString notice; // e.g. that the oldest render made room
    };
    // Keeps a finished render; told the percentage copied while it runs.
    using Keeper = std::function<QCoro::Task<Kept>(RenderResult, std::function<void(int)>)>;

    struct Inputs {
        RenderClient& render;
        Keeper onDone;
        QString projectName;
        ProviderManager& provider;
        QString runtime;
        Json scenes;
        QString voice;
        Desktop& desktop;
        FileDialogs& fileDialogs;
        Choices choices = {};
        // Told of every change of the choices.
        std::function<void(const Choices&)> onChoices = {};
    };

    explicit RenderDialogController(Inputs inputs);

    Phase phase() const { return m_phase; }
    const std::optional<RenderResult>& result() const { return m_result; }
    bool starting() const { return m_starting; }
    bool isOpen() const { return m_open; }
    int progressStep() const { return m_step; }
    int progressSteps() const { return m_steps; }
    const QString& progressText() const { return m_progressText; }
    // The last failure's own message (e.g. "ffmpeg failed: …"), shown beside the fixed text.
    const QString& failureMessage() const { return m_failure; }
    // What the render went on without, in the order they came; any step may add one.
    const QStringList& warnings() const { return m_warnings; }
    void addWarning(const QString& text);
    // The copy into the project, in percent, while keeping.
    int keepPercent() const { return m_keepPercent; }
    // Said under the finished video (the oldest render removed to make room, …).
    const QString& keepNotice() const { return m_keepNotice; }
    // Save a copy is offered for a kept video, and for one not kept while the render folder
    // still holds it.
    bool offersSaveCopy() const;
    // "Start & retry" is offered only when the media provider really is not up; a failure of
    // the render folder is the folder's, whatever the provider does.
    bool offersStart() const;
    bool folderFailure() const { return m_folderFailure; }

    QString title() const;
    QString bodyText() const;
    QString headerRuntime() const;  // "{runtime} · 1080p"
    QString outputFileName() const; // after the last "/"
    QString outputDetails() const;  // "{seconds}s · {kilobytes} KB"
    static QString outputDetails(const RenderResult& result);

    const Choices& choices() const { return m_choices; }
    // Other formats and burned captions, where the runtime paints them (RenderClient).
    bool offersFormats() const { return m_inputs.render.paintsFormats(m_inputs.runtime); }
    // Only the native renderer moves; the others' frames are still either way.
    bool offersMotion() const { return m_inputs.runtime == QLatin1String("native"); }
    static QStringList formats() { return RenderOptions::formats(); }
    void chooseFormat(const QString& format);
    void chooseCaptions(Captions captions);
    // Only the native renderer moves; the others' frames are still either way.
    void chooseMotion(bool motion);
    // "0:12 elapsed · about 0:31 left" while rendering (no estimate before the first step).
    QString timingText() const;
    // The rest is paced by the steps measured since the first one was reported (at fromMs, as
    // fromStep): the work before it (narration, the first frame) says nothing of the pace.
    static QString timing(qint64 elapsedMs, int step, int steps, qint64 fromMs = 0,
                          int fromStep = 0);

    QCoro::Task<void> renderNow();
    // Stops the render under way: its tools are killed and its files removed; the dialog
    // says "Render cancelled".
    void cancel();
    // From the cancelled state back to the options.
    void renderAgain();
    QCoro::Task<void> startAndRetry();
    // Copies off the GUI thread; the notice tells the outcome. Nobody needs to await it.
    QCoro::Task<void> saveCopy();
    void reveal();
    void play();
    // Done and Close: the dialog goes away; a render still running is cancelled.
    void close();
    // The caption files beside a video, as Save a copy brings them along: those that exist.
    static QStringList captionFilesBeside(const QString& video);

Q_SIGNALS:
    void changed();
    void notice(const QString& text, int milliseconds);

private:
    void setPhase(Phase phase);

    Inputs m_inputs;
    // Writes (or, without caption files chosen, removes) the captions beside the kept video.
    void keepCaptions(const RenderResult& result);

    Phase m_phase = Phase::options;
    Choices m_choices;
    QElapsedTimer m_clock; // since the render started
    std::optional<RenderResult> m_result;
    QString m_videoPath; // where the finished video is kept
    bool m_starting = false;
    bool m_folderFailure = false;
    bool m_open = true;
    int m_step = 0;
    int m_steps = 0;
    qint64 m_paceFromMs = -1; // when the first step was reported
    int m_paceFromStep = 0;
    QString m_progressText;
    quint64 m_renderId = 0; // the render whose progress is shown
    QString m_failure;
    QStringList m_warnings;
    int m_keepPercent = 0;
    QString m_keepNotice;
};

} // namespace corvena
