#pragma once

#include "captions/caption_timing.h"
#include "json/json_fields.h"
#include "platform/platform_profile.h"
#include "render_request.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace corvena {

class CommandRunner;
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
};

// Turns a render request into one 1920 × 1080 MP4 at 30 frames per second, with FFmpeg or with
// a Remotion composer project. Renders share one folder, so they run one at a time: a render
// asked for while another runs waits for it.
class RenderClient : public QObject {
    Q_OBJECT

public:
    RenderClient(CommandRunner& runner, VoiceSettings& voiceSettings,
                 PlatformProfile profile = PlatformProfile::host(),
                 QStringList composerRoots = defaultComposerRoots());

    // "remotion" goes to the composer when it is available; everything else to FFmpeg.
    QCoro::Task<RenderResult> render(Json scenes, QString runtime, QString voice);
    QCoro::Task<RenderResult> renderFfmpeg(Json scenes, QString voice);
    QCoro::Task<RenderResult> renderRemotion(Json scenes, QString voice);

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

Q_SIGNALS:
    // step of steps, with a line saying what is being done.
    void progress(int step, int steps, const QString& text);
    // A render ended; one waiting for its turn may start.
    void turnReleased();

private:
    struct Narrated {
        RenderEntry entry;
        std::optional<QString> clip;
        double length = 0;
        QString text;
        double spoken = 0;
    };

    QCoro::Task<void> waitForTurn();
    void releaseTurn();
    QCoro::Task<Narrated> narrate(RenderEntry entry, QString basePath, QString voice);
    QString font() const;
    // The joined video, and the crossfade length the join used (0 when it fell back to a
    // plain one).
    struct Joined {
        RenderResult result;
        double crossfade = 0;
    };
    QCoro::Task<Joined> assemble(QStringList clips, QList<double> durations, QString dir);

    CommandRunner& m_runner;
    VoiceSettings& m_voiceSettings;
    PlatformProfile m_profile;
    QStringList m_composerRoots;
    bool m_rendering = false;
};

} // namespace corvena
