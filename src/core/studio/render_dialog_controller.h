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
class RenderDialogController : public QObject {
    Q_OBJECT

public:
    enum class Phase { options, rendering, done, error, cancelled };
    enum class Captions { none, files, burned };
    // What the user chose before the render; the studio keeps them with the project.
    struct Choices {
        QString format = QStringLiteral("16:9");
        Captions captions = Captions::files;
        // The project's music, laid under the narration by every renderer.
        std::optional<MusicBed> music;
    };

    struct Inputs {
        RenderClient& render;
        // Called for a finished render; answers where the video is kept from now on (a later
        // render replaces the render folder's file), which the dialog's actions then use.
        std::function<QString(const RenderResult&)> onDone;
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
    // Only the native renderer draws other formats and burns captions in.
    bool offersFormats() const { return m_inputs.runtime == QLatin1String("native"); }
    static QStringList formats() { return RenderOptions::formats(); }
    void chooseFormat(const QString& format);
    void chooseCaptions(Captions captions);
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
    void saveCopy();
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
};

} // namespace corvena
