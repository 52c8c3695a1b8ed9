/*
 * Holds the state of a render dialog and runs its work without any window. m_phase is the centre:
 * the texts and the actions on offer are derived from it, and changed tells the view to read them
 * again. renderNow carries a render from the options through rendering, and through keeping when a
 * keeper is given, to done, notKept or error, while progress and warnings come in as signals of
 * the render client, matched by render id. The dialog may be closed or destroyed while a coroutine
 * waits, so the coroutines check for that before they touch members again.
 */
#include "render_dialog_controller.h"

#include "captions/caption_writer.h"
#include "models/readable_units.h"
#include "platform/background_copy.h"
#include "platform/desktop.h"
#include "platform/errors.h"
#include "platform/file_copy.h"
#include "platform/file_dialogs.h"
#include "render/safe_name.h"
#include "tools/provider_manager.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <cmath>

namespace corvena {

// m_choices is read from m_inputs because the parameter has already been moved from. That relies
// on m_inputs being declared before m_choices in the class.
RenderDialogController::RenderDialogController(Inputs inputs)
    : m_inputs(std::move(inputs))
    , m_choices(m_inputs.choices) {
    // The choices handed in may ask for more than this runtime paints. Both burned kinds of
    // captions become caption files, while none and files stay as they are.
    if (!offersFormats()) {
        m_choices.format = QStringLiteral("16:9");
        if (m_choices.captions == Captions::burned || m_choices.captions == Captions::words)
            m_choices.captions = Captions::files;
    }
    // Passing this as the context object makes Qt drop the connection when the controller is
    // destroyed, so the lambda cannot run on a dead one.
    connect(&m_inputs.render, &RenderClient::progress, this,
            [this](quint64 renderId, int step, int steps, const QString& text) {
                // Another dialog's render (or one this dialog started before a retry) is not
                // this dialog's progress.
                if (!m_open || m_phase != Phase::rendering || renderId != m_renderId)
                    return;
                // The first report with a step above 0 becomes the starting point of the time
                // estimate; -1 means there has been none yet.
                if (m_paceFromMs < 0 && step > 0) {
                    m_paceFromMs = m_clock.elapsed();
                    m_paceFromStep = step;
                }
                m_step = step;
                m_steps = steps;
                m_progressText = text;
                Q_EMIT changed();
            });
    // What the render goes on without (a photo it could not use) is said as it happens.
    connect(&m_inputs.render, &RenderClient::warning, this,
            [this](quint64 renderId, const QString& text) {
                if (m_open && m_phase == Phase::rendering && renderId == m_renderId)
                    addWarning(text);
            });
}

QString RenderDialogController::title() const {
    switch (m_phase) {
    case Phase::options:
        return QStringLiteral("Render video");
    case Phase::cancelled:
        return QStringLiteral("Render cancelled");
    case Phase::rendering:
        return QStringLiteral("Rendering");
    case Phase::keeping:
        return QStringLiteral("Keeping the video");
    case Phase::done:
        return m_warnings.isEmpty() ? QStringLiteral("Render complete")
                                    : QStringLiteral("Render complete with warnings");
    case Phase::notKept:
        return QStringLiteral("Render not kept");
    case Phase::error:
        return QStringLiteral("Render failed");
    }
    return {};
}

QString RenderDialogController::bodyText() const {
    switch (m_phase) {
    case Phase::options:
        return offersFormats()
                   ? QStringLiteral("Choose the video's shape and its captions.")
                   : QStringLiteral("Choose the captions. Other shapes and burned-in captions "
                                    "need the Fast or Exact runtime.");
    case Phase::cancelled:
        return QStringLiteral("The render was stopped and its partial files removed.");
    case Phase::rendering: {
        // Scenes that are not a JSON array are counted as 0, as size() would count an object's
        // keys.
        const auto count = m_inputs.scenes.is_array() ? m_inputs.scenes.size() : 0;
        // The fixed texts know two runtimes; the native one says what it does.
        if (offersMotion())
            return QStringLiteral("Painting %1 scenes as the preview shows them (cards, charts, "
                                  "photos + narration)…")
                .arg(count);
        return m_inputs.runtime == QLatin1String("remotion")
                   ? QStringLiteral("Rendering %1 cinematic scenes (motion graphics + narration)…")
                         .arg(count)
                   : QStringLiteral("Compositing %1 scenes with ffmpeg + narration…").arg(count);
    }
    case Phase::keeping:
        return QStringLiteral("Copying the video into the project… %1%").arg(m_keepPercent);
    case Phase::done:
        return outputFileName() + QStringLiteral("  ") + outputDetails();
    case Phase::notKept:
        return QStringLiteral("The video was made but could not be kept: ") + m_failure;
    case Phase::error:
        // Each failure says what it is: the folder, a missing provider, or the tool's own words.
        if (m_folderFailure)
            return m_failure;
        if (offersStart())
            return QStringLiteral("The media provider is not running.\nClick \"Start & retry\" "
                                  "to launch it automatically.");
        return QStringLiteral("The render did not finish.");
    }
    return {};
}

// Asks the provider at each call instead of remembering why the render failed, so the offer goes
// away once the provider is up.
bool RenderDialogController::offersStart() const {
    return m_phase == Phase::error && !m_folderFailure &&
           m_inputs.provider.mediaPhase() != MediaPhase::up;
}

QString RenderDialogController::headerRuntime() const {
    return m_inputs.runtime + QStringLiteral(" · 1080p");
}

QString RenderDialogController::outputFileName() const {
    // m_videoPath alone is not enough to go by: the name is shown only once a render has given a
    // result.
    if (!m_result)
        return {};
    // The kept copy's own name once it is kept, so each render is told apart.
    return m_videoPath.mid(m_videoPath.lastIndexOf(QLatin1Char('/')) + 1);
}

QString RenderDialogController::outputDetails() const {
    return m_result ? outputDetails(*m_result) : QString();
}

QString RenderDialogController::outputDetails(const RenderResult& result) {
    return readableSeconds(result.seconds) + QStringLiteral(" · ") + readableBytes(result.bytes);
}

// Fields that belong to the new phase must be set before this call, because listeners read them as
// soon as changed is emitted.
void RenderDialogController::setPhase(Phase phase) {
    m_phase = phase;
    Q_EMIT changed();
}

// Choices are fixed once the render starts. Choosing the current value again returns early too, so
// onChoices and changed are not called when nothing is new.
void RenderDialogController::chooseFormat(const QString& format) {
    if (m_phase != Phase::options || !formats().contains(format) ||
        (!offersFormats() && format != QLatin1String("16:9")) || format == m_choices.format)
        return;
    m_choices.format = format;
    if (m_inputs.onChoices)
        m_inputs.onChoices(m_choices);
    Q_EMIT changed();
}

// Both burned kinds need a runtime that paints them; none and files can be chosen with any
// runtime.
void RenderDialogController::chooseCaptions(Captions captions) {
    const bool burned = captions == Captions::burned || captions == Captions::words;
    if (m_phase != Phase::options || (burned && !offersFormats()) || captions == m_choices.captions)
        return;
    m_choices.captions = captions;
    if (m_inputs.onChoices)
        m_inputs.onChoices(m_choices);
    Q_EMIT changed();
}

void RenderDialogController::chooseMotion(bool motion) {
    if (m_phase != Phase::options || !offersMotion() || motion == m_choices.motion)
        return;
    m_choices.motion = motion;
    if (m_inputs.onChoices)
        m_inputs.onChoices(m_choices);
    Q_EMIT changed();
}

// For example, 30 s elapsed at step 4 of 10, with step 1 reported at 10 s: 3 steps took 20 s, so
// the 6 remaining ones give "0:30 elapsed · about 0:40 left".
QString RenderDialogController::timing(qint64 elapsedMs, int step, int steps, qint64 fromMs,
                                       int fromStep) {
    const auto clock = [](qint64 ms) {
        // Rounds to the nearest second before splitting, so 59500 ms shows as "1:00" and not
        // "0:60". Hours are not split off: 3600 s shows as "60:00".
        const qint64 seconds = (ms + 500) / 1000;
        return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    };
    QString text = clock(elapsedMs) + QStringLiteral(" elapsed");
    // The rest is estimated at the pace so far, once there is a pace to go by: a step measured
    // after the first one reported.
    const int measured = step - fromStep;
    // measured > 0 also keeps the division below from dividing by zero. The last step gets no
    // estimate, since nothing would be left to scale.
    if (steps > 0 && measured > 0 && step < steps && elapsedMs >= 1000) {
        const double left = double(elapsedMs - fromMs) * double(steps - step) / double(measured);
        text += QStringLiteral(" · about ") + clock(qint64(left)) + QStringLiteral(" left");
    }
    return text;
}

QString RenderDialogController::timingText() const {
    if (m_phase != Phase::rendering || !m_clock.isValid())
        return {};
    // With no starting point yet, step 0 is passed so that timing shows the elapsed time alone.
    if (m_paceFromMs < 0)
        return timing(m_clock.elapsed(), 0, m_steps);
    return timing(m_clock.elapsed(), m_step, m_steps, m_paceFromMs, m_paceFromStep);
}

// The phase changes at once, without waiting for the tools to stop. When the render call later
// returns, renderNow sees the cancelled phase, or a newer render's id if another was started
// meanwhile, and leaves the state alone.
void RenderDialogController::cancel() {
    if (m_phase != Phase::rendering)
        return;
    m_inputs.render.cancel(m_renderId);
    setPhase(Phase::cancelled);
}

void RenderDialogController::renderAgain() {
    if (m_phase == Phase::cancelled)
        setPhase(Phase::options);
}

QStringList RenderDialogController::captionFilesBeside(const QString& video) {
    QStringList found;
    for (const QString& format : {QStringLiteral("srt"), QStringLiteral("vtt")}) {
        const QString path = CaptionWriter::pathBeside(video, format);
        if (QFileInfo(path).isFile())
            found << path;
    }
    return found;
}

// Works beside m_videoPath, so renderNow must have settled that path first. Old caption files go
// whatever the choice is, so a render with none or burned captions ends up with none beside it. A
// ServiceError while writing only raises a notice; the render still counts as finished.
void RenderDialogController::keepCaptions(const RenderResult& result) {
    // Captions of an earlier render must not pass for this one's.
    for (const QString& stale : captionFilesBeside(m_videoPath))
        QFile::remove(stale);
    if (m_choices.captions != Captions::files)
        return;
    try {
        CaptionWriter::writeBeside(m_videoPath, CaptionTiming::cues(result.narration),
                                   {QStringLiteral("srt"), QStringLiteral("vtt")});
    } catch (const ServiceError&) {
        Q_EMIT notice(QStringLiteral("Could not write the caption files."), 4000);
    }
}

// Everything the previous attempt left in the progress, failure and warning fields is reset before
// the phase changes, so the view does not show old values under the new phase.
QCoro::Task<void> RenderDialogController::renderNow() {
    QPointer<RenderDialogController> alive(this);
    m_step = 0;
    m_steps = 0;
    m_paceFromMs = -1;
    m_paceFromStep = 0;
    m_progressText.clear();
    m_failure.clear();
    m_warnings.clear();
    m_keepNotice.clear();
    m_keepPercent = 0;
    m_clock.start();
    m_folderFailure = false;
    setPhase(Phase::rendering);
    // The client outlives the dialog; copies of the inputs keep the call independent of it.
    RenderClient& client = m_inputs.render;
    Json scenes = m_inputs.scenes;
    QString runtime = m_inputs.runtime;
    QString voice = m_inputs.voice;
    RenderOptions options;
    // For a runtime that does not paint formats, the RenderOptions defaults stand and the user's
    // choices are not passed on.
    if (offersFormats()) {
        options.format = m_choices.format;
        options.burnCaptions =
            m_choices.captions == Captions::burned || m_choices.captions == Captions::words;
        options.highlightWords = m_choices.captions == Captions::words;
    }
    if (offersMotion())
        options.motion = m_choices.motion;
    options.music = m_choices.music;
    // The id is stored before the render starts, so that its first signals already match and
    // cancel can name it.
    const quint64 renderId = client.newRenderId();
    m_renderId = renderId;
    std::optional<RenderResult> rendered;
    QString failure;
    bool folderFailure = false;
    // The outcome goes into locals, because the controller may be gone by the time a handler runs.
    // RenderFolderError is told apart since it changes the error text and rules out "Start &
    // retry".
    try {
        rendered = co_await client.render(std::move(scenes), std::move(runtime), std::move(voice),
                                          renderId, std::move(options));
    } catch (const RenderFolderError& error) {
        failure = error.message();
        folderFailure = true;
    } catch (const ServiceError& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    // alive has to be tested first, as the other conditions read members. The id differs when a
    // newer render was started while this one was ending; its state must not be overwritten.
    if (!alive || !m_open || m_renderId != renderId || m_phase == Phase::cancelled)
        co_return;
    if (!rendered) {
        // The fixed text stays the headline; the cause is kept for the small print.
        m_failure = failure;
        m_folderFailure = folderFailure;
        setPhase(Phase::error);
        co_return;
    }
    // Set before the keeping step: if that fails, the dialog's actions still work on the video in
    // the render folder.
    m_result = rendered;
    m_videoPath = rendered->path;
    for (const QString& warning : rendered->warnings)
        addWarning(warning);
    // Without a keeper the video stays at the render's own path and the phase goes straight to
    // done.
    if (m_inputs.onDone) {
        setPhase(Phase::keeping);
        // Named, not temporaries of the co_await: GCC 12 mishandles those.
        Keeper keep = m_inputs.onDone;
        // Captures alive and not this, because the keeper may still report after the dialog is
        // destroyed. An unchanged percentage is dropped to spare the view needless updates.
        std::function<void(int)> progress = [alive](int percent) {
            if (alive && alive->m_phase == Phase::keeping && percent != alive->m_keepPercent) {
                alive->m_keepPercent = percent;
                Q_EMIT alive->changed();
            }
        };
        auto keeping = keep(*rendered, std::move(progress));
        const Kept kept = co_await std::move(keeping);
        if (!alive || !m_open)
            co_return;
        if (!kept.path) {
            m_failure = kept.failure;
            keepCaptions(*rendered); // beside the render folder's video, for Save a copy
            setPhase(Phase::notKept);
            co_return;
        }
        // From here on playing, revealing and copying use the kept file, and keepCaptions below
        // writes beside it.
        m_videoPath = *kept.path;
        m_keepNotice = kept.notice;
    }
    keepCaptions(*rendered);
    setPhase(Phase::done);
}

// The same warning can come twice, as a signal during the render and again in the result's list,
// and is kept once. The first letter is raised before comparing, so "photo missing" and "Photo
// missing" count as one.
void RenderDialogController::addWarning(const QString& text) {
    const QString line = text.left(1).toUpper() + text.mid(1);
    if (line.isEmpty() || m_warnings.contains(line))
        return;
    m_warnings << line;
    Q_EMIT changed();
}

// Looks at the disk on each call, so the offer ends when the file is gone.
bool RenderDialogController::offersSaveCopy() const {
    return m_result && (m_phase == Phase::done || m_phase == Phase::notKept) &&
           QFileInfo(m_videoPath).isFile();
}

QCoro::Task<void> RenderDialogController::startAndRetry() {
    if (m_starting)
        co_return;
    QPointer<RenderDialogController> alive(this);
    // Set before the first co_await, so a second click during the probe returns at the top instead
    // of starting another.
    m_starting = true;
    Q_EMIT changed();
    ProviderManager& provider = m_inputs.provider;
    co_await provider.probe();
    if (!alive || !m_open)
        co_return;
    m_starting = false;
    Q_EMIT changed();
    // When the provider is still not up, the error phase is left as it was and the offer to start
    // stays.
    if (provider.mediaPhase() == MediaPhase::up)
        co_await renderNow();
}

QCoro::Task<void> RenderDialogController::saveCopy() {
    if (!m_result)
        co_return;
    const auto target = m_inputs.fileDialogs.saveFile(safeName(m_inputs.projectName));
    if (!target)
        co_return;
    // Choosing the video's own path needs no copy, so it is reported as saved without copying the
    // file onto itself.
    if (*target == m_videoPath) {
        Q_EMIT notice(QStringLiteral("Saved to ") + *target, 3000);
        co_return;
    }
    QPointer<RenderDialogController> alive(this);
    // The path is copied because another render may change m_videoPath, or the controller may be
    // destroyed, while the copying runs.
    const QString video = m_videoPath;
    // Each task is a named local first: GCC 12 mishandles temporaries inside co_await.
    auto copying = copyInBackground(video, *target, {});
    // A result that tests true stands for a failed copy, hence the negation here and for the
    // captions.
    bool copied = !(co_await std::move(copying));
    // The captions travel with the video, under its new name.
    const QStringList formats{QStringLiteral("srt"), QStringLiteral("vtt")};
    for (const QString& format : formats) {
        const QString captions = CaptionWriter::pathBeside(video, format);
        const QString beside = CaptionWriter::pathBeside(*target, format);
        // A missing caption file is no failure, but a failed copy is: copied then stays false, the
        // remaining files are skipped and the failure notice follows.
        if (copied && QFileInfo(captions).isFile()) {
            auto copyingCaptions = copyInBackground(captions, beside, {});
            copied = !(co_await std::move(copyingCaptions));
        }
    }
    if (!alive)
        co_return;
    // Success is announced only while the dialog is open. A failure is announced even after
    // close(), as long as the controller exists, since the user would otherwise believe the copy
    // was there.
    if (copied) {
        if (m_open)
            Q_EMIT notice(QStringLiteral("Saved to ") + *target, 3000);
    } else {
        Q_EMIT notice(QStringLiteral("Could not save the file."), 4000);
    }
}

void RenderDialogController::reveal() {
    if (m_result)
        m_inputs.desktop.reveal(m_videoPath);
}

void RenderDialogController::play() {
    if (m_result)
        m_inputs.desktop.open(m_videoPath);
}

// Only a render in progress is cancelled; a copy into the project is left to run, and renderNow
// returns once it sees m_open false. Nothing opens the dialog again, so a second call cancels
// nothing.
void RenderDialogController::close() {
    // Nobody is left to take the video: a render under way stops and frees the lock.
    if (m_phase == Phase::rendering && m_open)
        m_inputs.render.cancel(m_renderId);
    m_open = false;
    Q_EMIT changed();
}

} // namespace corvena
