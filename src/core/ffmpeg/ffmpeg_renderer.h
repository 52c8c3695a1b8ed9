#pragma once

#include "platform/available_memory.h"
#include "platform/platform_profile.h"
#include "render/renderer.h"
#include "render/text_layers.h"
#include "segmented_join.h"
#include "sound/scene_narration.h"

#include <QList>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <memory>

namespace corvena {

// The FFmpeg path: one clip per scene (a coloured ground, the card's layers and its burned
// captions overlaid as the native painters drew them, the scene's narration), then one join that
// cross-fades them, or joins them plainly when the crossfade fails. Without painters (a program
// that lends none) the texts are drawn by drawtext from text files. `jobs` clips are narrated and
// encoded at a time; each clip's command line is the same either way.
class FfmpegRenderer final : public Renderer {
public:
    explicit FfmpegRenderer(PlatformProfile profile = PlatformProfile::host(),
                            const TextLayers* layers = nullptr);

    // What one 1080p clip's encoding holds at its peak, the whole tool included, with x264 on
    // two threads, as when the default jobs run on 15 cores (bench/clip_memory.sh: 681 MiB; about
    // 26 MiB more a thread, up to four).
    static constexpr qint64 clipBytes = 700LL * 1024 * 1024;
    // What the clips encoded at once may hold together by default, so a render of any length
    // stays under 6 GB with corvena and its narration: 7 clips.
    static constexpr qint64 clipsBudget = 5LL * 1024 * 1024 * 1024;
    // Clips encoded at once by default: min(cores, available memory / clipBytes,
    // clipsBudget / clipBytes), at least 1.
    static int jobsFor(int cores, qint64 available) {
        return std::min(workersFor(cores, available, clipBytes), int(clipsBudget / clipBytes));
    }
    static int defaultJobs() { return jobsFor(QThread::idealThreadCount(), availableMemoryNow()); }

    QString runtime() const override { return QStringLiteral("ffmpeg"); }
    // With painters lent it draws any format and burns captions in; drawtext draws only 16:9.
    bool paintsFormats() const override { return m_layers != nullptr; }
    QCoro::Task<bool> available() override;
    QCoro::Task<RenderResult> render(RenderJob& job) override;

private:
    struct ClipPass;
    // The joined video, and the crossfade length the join used (0 when it fell back to a
    // plain one); finished: the join wrote the finished sound (music and loudness) itself.
    struct Joined {
        RenderResult result;
        double crossfade = 0;
        bool finished = false;
    };

    // Takes the next scene of the pass until none is left or one has failed; never throws.
    QCoro::Task<void> clipWorker(std::shared_ptr<ClipPass> pass);
    // Narrates and encodes scene i; its length.
    QCoro::Task<double> makeClip(std::shared_ptr<ClipPass> pass, int i);
    QCoro::Task<Joined> assemble(RenderJob& job, QStringList clips, QList<double> durations,
                                 QList<SceneNarration> narrations);
    // Runs the crossfade join's pieces; false when one failed.
    QCoro::Task<bool> runPieces(RenderJob& job, QList<ffmpeg::SegmentedJoin::Piece> pieces);
    // x264's threads for each of the job's clips and join pieces, as many encode side by side.
    static int threads(const RenderJob& job);
    // The first installed font file for a card in this language ("" when its texts do not
    // tell).
    QString font(const QString& language) const;

    PlatformProfile m_profile;
    const TextLayers* m_layers;
};

} // namespace corvena
