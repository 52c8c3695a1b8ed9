#pragma once

#include "composer/composer_renderer.h"
#include "ffmpeg/ffmpeg_renderer.h"
#include "json/json_fields.h"
#include "platform/errors.h"
#include "platform/platform_profile.h"
#include "render/render_events.h"
#include "render/render_files.h"
#include "render/render_result.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace corvena {

class CommandRunner;
class RenderJob;
class Renderer;
class VoiceSettings;

// Turns a render request into one MP4 with one of its renderers: FFmpeg, a Remotion composer
// project, or the native renderer when one was given (it paints with QtGui, which the core
// does not link, so the programs hand it in). Each render is one `RenderJob`: renders share
// one folder per user, so they run one at a time, also across processes, and a render asked
// for while another runs waits for it. A render that outlives its client ends at its next step
// without touching it; a failed or cancelled render removes the files it wrote.
class RenderClient : public RenderEvents {
    Q_OBJECT

public:
    RenderClient(CommandRunner& runner, VoiceSettings& voiceSettings,
                 PlatformProfile profile = PlatformProfile::host(),
                 QStringList composerRoots = ComposerRenderer::defaultRoots(),
                 Renderer* native = nullptr);
    ~RenderClient() override;

    // The settings its narration goes through.
    VoiceSettings& voiceSettings() const { return m_voiceSettings; }

    // A number for the next render, so its progress can be told from another render's.
    quint64 newRenderId() { return ++m_lastRenderId; }

    // "remotion" goes to the composer when it is available, "native" to the native renderer
    // when there is one; everything else to FFmpeg. Progress carries renderId (0: one is taken
    // with newRenderId). Another format than 16:9, or burned-in captions, need a renderer that
    // paints them (the native one, or FFmpeg with its painters).
    // The length of a local audio file (a music bed), 0 when it cannot be read as audio.
    QCoro::Task<double> audioLength(QString path);

    QCoro::Task<RenderResult> render(Json scenes, QString runtime, QString voice,
                                     quint64 renderId = 0, RenderOptions options = {});
    QCoro::Task<RenderResult> renderFfmpeg(Json scenes, QString voice, quint64 renderId = 0,
                                           int jobs = 1);
    QCoro::Task<RenderResult> renderRemotion(Json scenes, QString voice, quint64 renderId = 0);
    // Ends the render renderId (waiting or running): its tools are killed, its files removed,
    // the lock freed, and it fails with "the render was cancelled". False when it is not
    // running here.
    bool cancel(quint64 renderId);
    // Whether a render is under way; idle() tells when the last one has ended, its tools and
    // painters stopped.
    bool rendering() const { return !m_jobs.isEmpty(); }

    // "ffmpeg", then "remotion" when the composer project and npx are found, then "native"
    // when a native renderer was given.
    QCoro::Task<QStringList> runtimes();
    bool nativeAvailable() const { return m_native != nullptr; }
    // Whether a render with this runtime draws every format and burns captions in: the native
    // renderer and FFmpeg with its painters; never the composer, which may also fall back to
    // FFmpeg.
    bool paintsFormats(const QString& runtime) const;
    QCoro::Task<bool> remotionAvailable();
    std::optional<QString> findComposer() const { return m_composer.findComposer(); }
    static QStringList defaultComposerRoots() { return ComposerRenderer::defaultRoots(); }
    static QStringList composerRoots(const QString& currentDir, const QString& executableDir) {
        return ComposerRenderer::roots(currentDir, executableDir);
    }

    // Created with any missing parents at the start of every render.
    QString renderDir() const;

Q_SIGNALS:
    void idle();

private:
    QCoro::Task<RenderResult> renderWith(Renderer& renderer, Json scenes, QString voice,
                                         quint64 renderId, RenderOptions options);

    CommandRunner& m_runner;
    VoiceSettings& m_voiceSettings;
    PlatformProfile m_profile;
    FfmpegRenderer m_ffmpeg;
    ComposerRenderer m_composer;
    Renderer* m_native;
    quint64 m_lastRenderId = 0;
    QHash<quint64, RenderJob*> m_jobs; // the renders under way, for cancel()
};

} // namespace corvena
