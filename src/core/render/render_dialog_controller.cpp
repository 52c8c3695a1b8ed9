/*
 * Drives the render dialog's three phases: rendering, then done or error. renderNow resets the
 * state, awaits the client's render and stores either the result or the failure, and each phase
 * change emits changed() so that a view can read the texts again. Progress arrives separately
 * through the client's signal and is matched by render id. Every wait is followed by a test that
 * the controller still exists and is open before a member is touched. saveCopy, reveal and play
 * work on m_videoPath and do nothing until there is a result.
 */
#include "render_dialog_controller.h"

#include "models/readable_units.h"
#include "platform/desktop.h"
#include "platform/errors.h"
#include "platform/file_copy.h"
#include "platform/file_dialogs.h"
#include "safe_name.h"
#include "tools/provider_manager.h"

#include <QPointer>

#include <cmath>

namespace corvena {

RenderDialogController::RenderDialogController(Inputs inputs)
    : m_inputs(std::move(inputs)) {
    // Passing this as the context ends the connection with the controller, so the lambda cannot
    // run on a destroyed one.
    connect(&m_inputs.render, &RenderClient::progress, this,
            [this](quint64 renderId, int step, int steps, const QString& text) {
                // Another dialog's render (or one this dialog started before a retry) is not
                // this dialog's progress.
                if (!m_open || m_phase != Phase::rendering || renderId != m_renderId)
                    return;
                m_step = step;
                m_steps = steps;
                m_progressText = text;
                Q_EMIT changed();
            });
}

QString RenderDialogController::title() const {
    switch (m_phase) {
    case Phase::rendering:
        return QStringLiteral("Rendering");
    case Phase::done:
        return QStringLiteral("Render complete");
    case Phase::error:
        return QStringLiteral("Render failed");
    }
    return {};
}

// The scene count is 0 when the scenes are not a JSON array. In the error phase a folder failure
// shows its own message, while the other failures get a fixed text and leave the cause to
// failureMessage().
QString RenderDialogController::bodyText() const {
    switch (m_phase) {
    case Phase::rendering: {
        const auto count = m_inputs.scenes.is_array() ? m_inputs.scenes.size() : 0;
        return m_inputs.runtime == QLatin1String("remotion")
                   ? QStringLiteral("Rendering %1 cinematic scenes (motion graphics + narration)…")
                         .arg(count)
                   : QStringLiteral("Compositing %1 scenes with ffmpeg + narration…").arg(count);
    }
    case Phase::done:
        return outputFileName() + QStringLiteral("  ") + outputDetails();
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

bool RenderDialogController::offersStart() const {
    return m_phase == Phase::error && !m_folderFailure &&
           m_inputs.provider.mediaPhase() != MediaPhase::up;
}

QString RenderDialogController::headerRuntime() const {
    return m_inputs.runtime + QStringLiteral(" · 1080p");
}

// Takes the name from the render's own path, not from where onDone keeps the video. Without a "/"
// lastIndexOf gives -1, so mid(0) returns the whole path; for "/a/render.mp4" it gives 2, and
// mid(3) returns "render.mp4".
QString RenderDialogController::outputFileName() const {
    if (!m_result)
        return {};
    return m_result->path.mid(m_result->path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString RenderDialogController::outputDetails() const {
    return m_result ? outputDetails(*m_result) : QString();
}

QString RenderDialogController::outputDetails(const RenderResult& result) {
    return readableSeconds(result.seconds) + QStringLiteral(" · ") + readableBytes(result.bytes);
}

void RenderDialogController::setPhase(Phase phase) {
    m_phase = phase;
    Q_EMIT changed();
}

// Runs one render from a clean state. The outcome is gathered in locals, which live in the
// coroutine's frame, because the controller may be gone when the wait ends.
QCoro::Task<void> RenderDialogController::renderNow() {
    QPointer<RenderDialogController> alive(this);
    m_step = 0;
    m_steps = 0;
    m_progressText.clear();
    m_failure.clear();
    m_folderFailure = false;
    setPhase(Phase::rendering);
    // The client outlives the dialog; copies of the inputs keep the call independent of it.
    RenderClient& client = m_inputs.render;
    Json scenes = m_inputs.scenes;
    QString runtime = m_inputs.runtime;
    QString voice = m_inputs.voice;
    const quint64 renderId = client.newRenderId();
    // Set before the render starts, since the progress handler drops every step whose id differs
    // from this one.
    m_renderId = renderId;
    std::optional<RenderResult> rendered;
    QString failure;
    bool folderFailure = false;
    try {
        rendered = co_await client.render(std::move(scenes), std::move(runtime), std::move(voice),
                                          renderId);
    } catch (const RenderFolderError& error) {
        // Handlers are tried in order, so the folder error stands ahead of the broader ones. It
        // alone sets the flag that makes offersStart() false and shows the message as the body
        // text.
        failure = error.message();
        folderFailure = true;
    } catch (const ServiceError& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    // alive is tested first, as m_open is itself a member. After close() the outcome is dropped
    // and the phase stays as it was.
    if (!alive || !m_open)
        co_return;
    if (!rendered) {
        // The fixed text stays the headline; the cause is kept for the small print.
        m_failure = failure;
        m_folderFailure = folderFailure;
        setPhase(Phase::error);
        co_return;
    }
    m_result = rendered;
    // The render's own path serves until onDone answers with another, and for good when no onDone
    // was given.
    m_videoPath = rendered->path;
    setPhase(Phase::done);
    if (m_inputs.onDone)
        m_videoPath = m_inputs.onDone(*rendered);
}

// Probes the provider and renders again only if its media phase is up afterwards; otherwise the
// error phase stays and the retry is offered again. m_starting turns a second call during the
// probe into a no-op.
QCoro::Task<void> RenderDialogController::startAndRetry() {
    if (m_starting)
        co_return;
    QPointer<RenderDialogController> alive(this);
    m_starting = true;
    Q_EMIT changed();
    ProviderManager& provider = m_inputs.provider;
    co_await provider.probe();
    if (!alive || !m_open)
        co_return;
    m_starting = false;
    Q_EMIT changed();
    if (provider.mediaPhase() == MediaPhase::up)
        co_await renderNow();
}

void RenderDialogController::saveCopy() {
    if (!m_result)
        return;
    const auto target = m_inputs.fileDialogs.saveFile(safeName(m_inputs.projectName));
    if (!target)
        return;
    // Choosing the kept video itself needs no copy, so it is reported as saved straight away.
    if (*target == m_videoPath) {
        Q_EMIT notice(QStringLiteral("Saved to ") + *target, 3000);
        return;
    }
    if (copyReplacing(m_videoPath, *target)) {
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

// Does not stop a render under way: the coroutine runs on, finds m_open false after its wait and
// leaves the state alone.
void RenderDialogController::close() {
    m_open = false;
    Q_EMIT changed();
}

} // namespace corvena
