#include "render_client.h"

#include "platform/errors.h"
#include "platform/media_folder.h"
#include "render/render_files.h"
#include "render/render_job.h"
#include "render/render_lock.h"
#include "render/render_request.h"
#include "render/renderer.h"
#include "sound/audio_master.h"
#include "voice/voice_settings.h"

#include <QDir>
#include <QPointer>
#include <QScopeGuard>

namespace corvena {

RenderClient::RenderClient(CommandRunner& runner, VoiceSettings& voiceSettings,
                           PlatformProfile profile, QStringList composerRoots, Renderer* native)
    : m_runner(runner)
    , m_voiceSettings(voiceSettings)
    , m_profile(profile)
    , m_ffmpeg(profile, native ? native->textLayers() : nullptr)
    , m_composer(runner, std::move(composerRoots))
    , m_native(native) {}

RenderClient::~RenderClient() = default;

QString RenderClient::renderDir() const {
    QString media;
    try {
        media = ensureMediaFolder(m_profile);
    } catch (const ServiceError& error) {
        throw RenderFolderError(
            m_profile.mediaFolderPath(QProcessEnvironment::systemEnvironment()) +
                QStringLiteral("/render"),
            error.message());
    }
    const QString dir = media + QStringLiteral("/render");
    if (!QDir().mkpath(dir))
        throw RenderFolderError(dir, QStringLiteral("it cannot be created"));
    return dir;
}

QCoro::Task<bool> RenderClient::remotionAvailable() {
    co_return co_await m_composer.available();
}

QCoro::Task<QStringList> RenderClient::runtimes() {
    const QPointer<RenderClient> self(this);
    QStringList names{QStringLiteral("ffmpeg")};
    const bool composer = co_await m_composer.available();
    if (composer)
        names << QStringLiteral("remotion");
    if (self && m_native)
        names << QStringLiteral("native");
    co_return names;
}

QCoro::Task<double> RenderClient::audioLength(QString path) {
    const double length = co_await AudioMaster::fileLength(m_runner, std::move(path));
    co_return length;
}

bool RenderClient::cancel(quint64 renderId) {
    RenderJob* job = m_jobs.value(renderId);
    if (!job)
        return false;
    job->cancel();
    return true;
}

QCoro::Task<RenderResult> RenderClient::renderFfmpeg(Json scenes, QString voice, quint64 renderId,
                                                     int jobs) {
    RenderOptions options;
    options.jobs = jobs;
    co_return co_await render(std::move(scenes), QStringLiteral("ffmpeg"), std::move(voice),
                              renderId, options);
}

bool RenderClient::paintsFormats(const QString& runtime) const {
    if (runtime == QLatin1String("remotion"))
        return false;
    if (runtime == QLatin1String("native") && m_native)
        return m_native->paintsFormats();
    return m_ffmpeg.paintsFormats();
}

QCoro::Task<RenderResult> RenderClient::renderRemotion(Json scenes, QString voice,
                                                       quint64 renderId) {
    // Straight to the composer, which says so when there is none.
    RenderOptions options;
    co_return co_await renderWith(m_composer, std::move(scenes), std::move(voice), renderId,
                                  std::move(options));
}

QCoro::Task<RenderResult> RenderClient::render(Json scenes, QString runtime, QString voice,
                                               quint64 renderId, RenderOptions options) {
    const QPointer<RenderClient> self(this);
    Renderer* renderer = &m_ffmpeg;
    if (runtime == QLatin1String("remotion")) {
        // Plain statements around each co_await: GCC 12 miscompiles a co_await inside "&&".
        const bool composer = co_await m_composer.available();
        throwIfAbandoned(self);
        if (composer)
            renderer = &m_composer;
    } else if (runtime == QLatin1String("native") && m_native) {
        renderer = m_native;
    }
    co_return co_await renderWith(*renderer, std::move(scenes), std::move(voice), renderId,
                                  std::move(options));
}

namespace {

// A render, or why its voice source failed it (then it has no result).
struct RenderAttempt {
    std::optional<RenderResult> result;
    QString failedVoice;
};

QCoro::Task<RenderAttempt> attempt(Renderer& renderer, RenderJob& job) {
    RenderAttempt attempted;
    try {
        RenderResult made = co_await renderer.render(job);
        attempted.result = std::move(made);
    } catch (const VoiceSourceFailed& failed) {
        attempted.failedVoice =
            QStringLiteral("the %1 voice failed (%2)").arg(failed.sourceLabel(), failed.message());
    }
    co_return attempted;
}

} // namespace

QCoro::Task<RenderResult> RenderClient::renderWith(Renderer& renderer, Json scenes, QString voice,
                                                   quint64 renderId, RenderOptions options) {
    // The request is read into scenes here (its callers may have checked it as it arrived);
    // the job and its renderer take the typed scenes.
    QList<RenderScene> typed = parseRenderRequest(scenes);
    if (typed.isEmpty())
        throw RenderException(QStringLiteral("there are no scenes to render"));
    if (!renderer.paintsFormats()) {
        if (options.format != QLatin1String("16:9"))
            throw RenderException(QStringLiteral("the %1 runtime draws only 16:9, not %2")
                                      .arg(renderer.runtime(), options.format));
        if (options.burnCaptions)
            throw RenderException(
                QStringLiteral("the %1 runtime burns no captions in").arg(renderer.runtime()));
    }
    if (renderId == 0)
        renderId = newRenderId();
    // After every wait the client may be gone (the shell signed out): the render then ends
    // without touching it.
    const QPointer<RenderClient> self(this);
    RenderJob job({*this, m_runner, m_voiceSettings, renderId, std::move(typed), std::move(voice),
                   std::move(options), renderDir()});
    m_jobs.insert(renderId, &job);
    const auto forget = qScopeGuard([&self, renderId] {
        if (self) {
            self->m_jobs.remove(renderId);
            if (self->m_jobs.isEmpty())
                Q_EMIT self->idle();
        }
    });
    const RenderLock lock = co_await job.waitForTurn();
    // What is in the folder now belongs to no render that is still running.
    removeLeftovers(job.dir(), RenderLock::fileName());
    try {
        // The first try tells why its voice source failed it, if it did; a second narrates
        // every scene in the system voice.
        RenderAttempt first = co_await attempt(renderer, job);
        std::optional<RenderResult> made = std::move(first.result);
        if (!made) {
            // One voice per video: what the failed voice said goes, and every scene is
            // narrated again in the system voice, unless the user would rather not.
            job.checkGoing();
            job.files().removeAll();
            if (!m_voiceSettings.fallsBackToSystem())
                throw RenderException(first.failedVoice);
            job.fallBackToSystemVoice();
            job.warn(first.failedVoice +
                     QStringLiteral("; the system voice narrates the whole video"));
            RenderResult again = co_await renderer.render(job);
            made = std::move(again);
        }
        RenderResult result = std::move(*made);
        job.checkGoing();
        // The job's warnings as they were told (photos), then the renderer's own (music).
        result.warnings = job.warnings() + result.warnings;
        // The clips and narrations are 50 to 90 MB at 40 scenes: only the video stays.
        if (!job.options().keepWork)
            job.files().removeAllBut(result.path);
        co_return result;
    } catch (...) {
        // Only the job's own state here: the client may be gone.
        if (!job.options().keepWork)
            job.files().removeAll();
        throw;
    }
}

} // namespace corvena
