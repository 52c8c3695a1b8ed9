#pragma once

#include "captions/caption_timing.h"
#include "json/json_fields.h"
#include "platform/platform_profile.h"
#include "render_lock.h"
#include "render_request.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace corvena {

class CommandRunner;
class RenderFiles;
class VoiceSettings;

// A scene's narration clip (none without text or voice) and the length the scene then lasts.
struct SceneNarration {
    std::optional<QString> clip;
    double length = 0;
    QString text;      // what is spoken: the headline and the subtitle, joined with ". "
    double spoken = 0; // the clip's measured length
};

struct RenderResult {
    QString path;
    double seconds = 0;
    qint64 bytes = 0;
    // Where each scene's narration sits in the video, for its captions.
    QList<NarrationSpan> narration;
    // What the render went on without, each naming its scene ("scene 2: the photo …").
    QStringList warnings;
};

// Turns a render request into one 1920 × 1080 MP4 at 30 frames per second, with FFmpeg or with
// a Remotion composer project. Renders share one folder per user, so they run one at a time,
// also across processes: a render asked for while another runs waits for it. A render that
// outlives its client ends at its next step without touching it; a failed render removes the
// files it wrote. Inside an FFmpeg render, `jobs` scenes are narrated and encoded at a time (the
// command line's --jobs); the studio keeps the default of one tool at a time. Each clip's command
// line is the same either way.
class RenderClient : public QObject {
    Q_OBJECT

public:
    RenderClient(CommandRunner& runner, VoiceSettings& voiceSettings,
                 PlatformProfile profile = PlatformProfile::host(),
                 QStringList composerRoots = defaultComposerRoots());

    // A number for the next render, so its progress can be told from another render's.
    quint64 newRenderId() { return ++m_lastRenderId; }

    // "remotion" goes to the composer when it is available; everything else to FFmpeg. Progress
    // carries renderId (0: one is taken with newRenderId).
    QCoro::Task<RenderResult> render(Json scenes, QString runtime, QString voice,
                                     quint64 renderId = 0, int jobs = 1);
    QCoro::Task<RenderResult> renderFfmpeg(Json scenes, QString voice, quint64 renderId = 0,
                                           int jobs = 1);
    QCoro::Task<RenderResult> renderRemotion(Json scenes, QString voice, quint64 renderId = 0);

    // "ffmpeg", then "remotion" when the composer project and npx are found.
    QCoro::Task<QStringList> runtimes();
    QCoro::Task<bool> remotionAvailable();
    // The first "remotion-composer" folder with node_modules/ and src/index.tsx under the roots.
    std::optional<QString> findComposer() const;
    // The current folder, then the executable's folder and up to eleven of its ancestors.
    static QStringList defaultComposerRoots();
    static QStringList composerRoots(const QString& currentDir, const QString& executableDir);

    // Synthesizes a scene's narration into basePath and times the scene by it, as every
    // renderer does: the longest of its seconds, the narration plus 0.3, and 1.5.
    QCoro::Task<SceneNarration> narrateScene(RenderEntry entry, QString basePath, QString voice);

    // Created with any missing parents at the start of every render.
    QString renderDir() const;

    // The flock file of the render folder; it stays there for every later render.
    static QString lockFileName() { return QStringLiteral("render.lock"); }

Q_SIGNALS:
    // step of steps of the render renderId, with a line saying what is being done.
    void progress(quint64 renderId, int step, int steps, const QString& text);

private:
    struct Narrated {
        RenderEntry entry;
        std::optional<QString> clip;
        double length = 0;
        QString text;
        double spoken = 0;
    };

    struct ClipPass;

    // The render folder's lock, once no other render holds it; says so while it waits.
    QCoro::Task<RenderLock> waitForTurn(QString dir, quint64 renderId);
    QCoro::Task<Narrated> narrate(RenderEntry entry, QString basePath, QString voice);
    // Takes the next scene of the pass until none is left or one has failed; never throws.
    QCoro::Task<void> clipWorker(std::shared_ptr<ClipPass> pass);
    // Narrates and encodes scene i; its length.
    QCoro::Task<double> makeClip(std::shared_ptr<ClipPass> pass, int i);
    QString font() const;
    // The joined video, and the crossfade length the join used (0 when it fell back to a
    // plain one).
    struct Joined {
        RenderResult result;
        double crossfade = 0;
    };
    QCoro::Task<Joined> assemble(QStringList clips, QList<double> durations, QString dir,
                                 RenderFiles& files);

    CommandRunner& m_runner;
    VoiceSettings& m_voiceSettings;
    PlatformProfile m_profile;
    QStringList m_composerRoots;
    quint64 m_lastRenderId = 0;
};

} // namespace corvena
