/*
 * Gives one render its shared services: the wait for the folder lock, tool runs, progress,
 * warnings and cancelling. Tool runs go through runUnchecked, which tests for a cancel or a
 * vanished client before and after the wait; runChecked adds tests of the exit code and the output
 * file. All runs share one owner object, whose deletion ends them.
 */
#include "render_job.h"

#include "ffmpeg_arguments.h"
#include "platform/errors.h"
#include "render_events.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace corvena {

RenderJob::RenderJob(Inputs inputs)
    : m_client(&inputs.client)
    , m_runner(inputs.runner)
    , m_voiceSettings(inputs.voiceSettings)
    , m_id(inputs.id)
    , m_scenes(std::move(inputs.scenes))
    , m_voice(std::move(inputs.voice))
    , m_options(std::move(inputs.options))
    , m_dir(std::move(inputs.dir))
    , m_runOwner(new QObject(&inputs.client)) {}

// The owner is a child of the client, so a cancel or the client's end may have deleted it already;
// the pointer is then null and the delete does nothing.
RenderJob::~RenderJob() {
    delete m_runOwner.data();
}

const QString& RenderJob::output() {
    if (m_output.isEmpty())
        m_output = m_files.add(path(QStringLiteral("render.mp4")));
    return m_output;
}

// An old file left in place would satisfy runChecked's test for a non-empty output even if the
// tool wrote nothing.
void RenderJob::removeStale(const QString& path) {
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw RenderException(QStringLiteral("cannot replace %1").arg(path));
}

void RenderJob::progress(int step, int steps, const QString& text) {
    if (m_client && !m_cancelled)
        Q_EMIT m_client->progress(m_id, step, steps, text);
}

// The text is always kept in the list, but signalled only while the client lives and the render is
// not cancelled.
void RenderJob::warn(const QString& text) {
    m_warnings << text;
    if (m_client && !m_cancelled)
        Q_EMIT m_client->warning(m_id, text);
}

void RenderJob::checkGoing() const {
    if (m_cancelled)
        throw RenderException(QStringLiteral("the render was cancelled"));
    throwIfAbandoned(m_client);
}

void RenderJob::cancel() {
    if (m_cancelled)
        return;
    // Set before the owner is deleted, so that a run ending because of it is reported by
    // checkGoing as a cancel and not as a tool failure. It also keeps m_onCancel to a single call.
    m_cancelled = true;
    // Every tool run of this render names the owner: deleting it kills them now.
    delete m_runOwner.data();
    if (m_onCancel)
        m_onCancel();
}

RunOptions RenderJob::runOptions(const ToolRun& run) const {
    RunOptions options;
    options.timeout = run.timeout;
    options.workingDirectory = run.workingDirectory;
    options.owner = m_runOwner.data();
    return options;
}

QCoro::Task<CommandResult> RenderJob::runUnchecked(ToolRun run) {
    checkGoing();
    const RunOptions options = runOptions(run);
    CommandResult result;
    try {
        result = co_await m_runner.run(run.tool, run.arguments, options);
    } catch (...) {
        // A run stopped by a cancel, or by the client going away, ends the render as such.
        checkGoing();
        throw;
    }
    // A cancel can arrive just as the tool succeeds; its result is then discarded.
    checkGoing();
    co_return result;
}

QCoro::Task<CommandResult> RenderJob::runChecked(ToolRun run) {
    // Both values are copied out first because run is moved away below.
    const QString name = run.failureName.isEmpty() ? run.tool : run.failureName;
    const QString output = run.output;
    const CommandResult result = co_await runUnchecked(std::move(run));
    // A tool that exits non-zero may still leave a partial file, which must not pass for a
    // finished one.
    if (result.exitCode != 0)
        throw RenderException(name + QStringLiteral(" failed: ") + ffmpeg::tail(result.stderrText));
    // An empty output skips this test. Otherwise exit code 0 is not enough: a clip3.mp4 of 0 bytes
    // still throws "… produced no file clip3.mp4".
    if (!output.isEmpty()) {
        const QFileInfo file(output);
        if (!file.isFile() || file.size() <= 0) {
            if (output == m_output)
                throw RenderException(QStringLiteral("the render produced no file"));
            throw RenderException(
                QStringLiteral("%1 produced no file %2").arg(name, file.fileName()));
        }
    }
    co_return result;
}

// Tries the lock about every 100 ms until it is free. Each round starts with checkGoing, so a
// cancelled render stops waiting at its next try.
QCoro::Task<RenderLock> RenderJob::waitForTurn() {
    const QString lockPath = path(RenderLock::fileName());
    bool said = false;
    for (;;) {
        checkGoing();
        std::optional<RenderLock> lock;
        try {
            lock = RenderLock::tryTake(lockPath);
        } catch (const RenderException& error) {
            // Rethrown as a folder error, so the dialog blames the folder and not the media
            // provider.
            throw RenderFolderError(QFileInfo(lockPath).path(), error.message());
        }
        if (lock) {
            RenderLock taken = std::move(*lock);
            co_return taken;
        }
        if (!said) {
            said = true;
            progress(0, 0, QStringLiteral("Waiting for the render before this one…"));
        }
        // The holder may be another process, so there is no signal to wait for: look again soon.
        QTimer poll;
        poll.setSingleShot(true);
        poll.start(std::chrono::milliseconds(100));
        co_await poll;
    }
}

} // namespace corvena
