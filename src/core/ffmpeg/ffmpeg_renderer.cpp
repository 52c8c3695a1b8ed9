#include "ffmpeg_renderer.h"

#include "ffmpeg_commands.h"
#include "platform/available_memory.h"
#include "platform/errors.h"
#include "render/render_job.h"
#include "render/video_file.h"
#include "segmented_join.h"
#include "sound/audio_master.h"
#include "sound/finished_mix.h"
#include "sound/scene_narration.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <exception>
#include <vector>

namespace corvena {

namespace {

// Longest filter graph passed as one argument; Linux refuses a single argument of 128 KiB.
constexpr qsizetype graphArgumentLimit = 64 * 1024;

// Where a scene's narration sits in its own clip, as narrationSpans places it in the joined
// video less the clip's start: its captions end where the crossfade into the next scene starts
// (every scene lasts long enough for the plan's crossfade).
NarrationSpan clipSpan(const SceneNarration& scene, bool last) {
    NarrationSpan span = narrationSpans({scene}, {scene.length}, 0).first();
    if (!last)
        span.end = scene.length - timing::sceneCrossfade;
    return span;
}

} // namespace

FfmpegRenderer::FfmpegRenderer(PlatformProfile profile, const TextLayers* layers)
    : m_profile(profile)
    , m_layers(layers) {}

QCoro::Task<bool> FfmpegRenderer::available() {
    co_return true;
}

int FfmpegRenderer::threads(const RenderJob& job) {
    return ffmpeg::encodeThreads(QThread::idealThreadCount(),
                                 std::clamp(job.options().jobs, 1, job.sceneCount()));
}

QString FfmpegRenderer::font(const QString& language) const {
    const QStringList candidates = m_profile.fontCandidates(language);
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return candidates.first();
}

// The scenes of one render, shared by its clip workers.
struct FfmpegRenderer::ClipPass {
    explicit ClipPass(RenderJob& renderJob)
        : job(renderJob) {}
    RenderJob& job;
    int steps = 0;
    int next = 0; // the next scene to take
    int done = 0; // finished steps, for the progress line
    QList<double> durations;
    QList<SceneNarration> narrations; // what each scene's narration says and where, for captions
    // The failure of the earliest scene that failed: the one a serial render would have stopped at.
    int failedScene = -1;
    std::exception_ptr failure;
};

QCoro::Task<RenderResult> FfmpegRenderer::render(RenderJob& job) {
    const int count = job.sceneCount();
    auto pass = std::make_shared<ClipPass>(job);
    pass->steps = 2 * count + 2;
    pass->durations = QList<double>(count, 0.0);
    pass->narrations = QList<SceneNarration>(count);

    // Every worker is awaited before the pass is read; they record failures instead of
    // throwing, so none is left running when the render ends.
    // Listing the voices is the narration's first step: said before it, as the render's first line.
    job.progress(0, pass->steps, QStringLiteral("Narrating scene 1 of %1").arg(count));
    co_await prepareNarration(job);
    std::vector<QCoro::Task<void>> workers;
    for (int w = 0; w < std::clamp(job.options().jobs, 1, count); ++w)
        workers.push_back(clipWorker(pass));
    for (QCoro::Task<void>& worker : workers)
        co_await std::move(worker);
    if (pass->failure)
        std::rethrow_exception(pass->failure);
    job.checkGoing();

    QStringList clips;
    for (int i = 0; i < count; ++i)
        clips << job.path(QStringLiteral("clip_%1.mp4").arg(i));
    const int steps = pass->steps;
    job.progress(steps - 2, steps, QStringLiteral("Joining %1 scenes").arg(count));
    const Joined joined = co_await assemble(job, clips, pass->durations, pass->narrations);
    RenderResult result = joined.result;
    result.narration = narrationSpans(pass->narrations, pass->durations, joined.crossfade);
    if (!joined.finished) {
        // A join that kept each clip's narration as it is: the music and the loudness after it.
        job.progress(steps - 1, steps, QStringLiteral("Mixing the sound"));
        FinishedMix finishing(job);
        result = co_await finishing.apply(std::move(result));
    }
    job.progress(steps, steps, QStringLiteral("Render complete"));
    co_return result;
}

QCoro::Task<void> FfmpegRenderer::clipWorker(std::shared_ptr<ClipPass> pass) {
    while (!pass->failure && pass->next < pass->job.sceneCount()) {
        const int i = pass->next++;
        try {
            pass->durations[i] = co_await makeClip(pass, i);
        } catch (...) {
            if (pass->failedScene < 0 || i < pass->failedScene) {
                pass->failedScene = i;
                pass->failure = std::current_exception();
            }
        }
    }
}

QCoro::Task<double> FfmpegRenderer::makeClip(std::shared_ptr<ClipPass> pass, int i) {
    RenderJob& job = pass->job;
    RenderFiles& files = job.files();
    const QString n = QString::number(i);
    const int count = job.sceneCount();
    const RenderScene& card = job.scenes()[i];
    if (i > 0) // the render said the first scene's before it listed the voices
        job.progress(pass->done, pass->steps,
                     QStringLiteral("Narrating scene %1 of %2").arg(i + 1).arg(count));
    const SceneNarration scene =
        co_await narrateScene(job, card, job.path(QStringLiteral("narr_") + n), i);
    pass->narrations[i] = scene;
    ++pass->done;

    ffmpeg::ClipSpec clip;
    clip.first = i == 0;
    clip.last = i == count - 1;
    clip.type = card.type.value_or(QString());
    clip.title = card.title;
    clip.headline = card.headline;
    clip.subtitle = card.subtitle;
    if (!card.videoUrl.isEmpty()) {
        const QString problem = unusableVideoFile(card.videoUrl);
        if (problem.isEmpty())
            clip.background = card.videoUrl;
        else
            job.warn(QStringLiteral("scene %1: the video %2 could not be used: %3")
                         .arg(i + 1)
                         .arg(card.videoUrl, problem));
    }
    clip.accent = ffmpeg::colour(card.accent);
    clip.duration = scene.length;
    // One face draws the whole card, so it is the one of the card's script.
    clip.font = font(card.language);
    clip.kickerFile = job.path(QStringLiteral("kick_") + n + QStringLiteral(".txt"));
    clip.headlineFile = job.path(QStringLiteral("head_") + n + QStringLiteral(".txt"));
    clip.subtitleFile = job.path(QStringLiteral("sub_") + n + QStringLiteral(".txt"));
    clip.narration = scene.clip;
    clip.narrationLead = scene.lead;
    clip.output = files.add(job.path(QStringLiteral("clip_") + n + QStringLiteral(".mp4")));
    clip.threads = threads(job);
    if (m_layers) {
        // The painters lay out, shape and draw the texts; FFmpeg only composites them.
        const QString prefix = job.path(QStringLiteral("layer_") + n + QLatin1Char('_'));
        const RenderOptions& options = job.options();
        const TextLayers::Drawn drawn =
            m_layers->draw(card, options.format, options.burnCaptions, prefix);
        for (const TextLayers::Layer& layer : drawn.layers)
            files.add(layer.file);
        clip.layers = drawn.layers;
        clip.frame = drawn.frame;
        if (options.burnCaptions) {
            clip.captions =
                m_layers->drawCaptions(card, CaptionTiming::sceneCues(clipSpan(scene, clip.last)),
                                       options.format, options.highlightWords,
                                       job.path(QStringLiteral("caption_") + n + QLatin1Char('_')));
            for (const TextLayers::Caption& caption : clip.captions)
                files.add(caption.file);
        }
    } else {
        // User text reaches FFmpeg only through these files, never inside the filter.
        if (!clip.title.isEmpty())
            files.write(clip.kickerFile, clip.title.toUpper().toUtf8());
        if (!clip.headline.isEmpty())
            files.write(clip.headlineFile, clip.headline.toUtf8());
        if (!clip.subtitle.isEmpty())
            files.write(clip.subtitleFile, clip.subtitle.toUtf8());
    }

    job.progress(pass->done, pass->steps,
                 QStringLiteral("Rendering scene %1 of %2").arg(i + 1).arg(count));
    ToolRun run{QStringLiteral("ffmpeg"), ffmpeg::clipArguments(clip), clip.output};
    co_await job.runChecked(std::move(run));
    ++pass->done;
    co_return clip.duration;
}

QCoro::Task<bool> FfmpegRenderer::runPieces(RenderJob& job,
                                            QList<ffmpeg::SegmentedJoin::Piece> pieces) {
    // `jobs` pieces at a time, like the clips; each holds two clips' frames at most.
    const int at = std::clamp(job.options().jobs, 1, int(pieces.size()));
    bool good = true;
    for (qsizetype from = 0; from < pieces.size() && good; from += at) {
        std::vector<QCoro::Task<CommandResult>> running;
        for (qsizetype i = from; i < std::min(pieces.size(), from + at); ++i) {
            ToolRun run{QStringLiteral("ffmpeg"), pieces[i].arguments, pieces[i].output,
                        std::chrono::seconds(300)};
            running.push_back(job.runUnchecked(std::move(run)));
        }
        std::exception_ptr error;
        for (QCoro::Task<CommandResult>& run : running) {
            try {
                const CommandResult result = co_await std::move(run);
                good = good && result.exitCode == 0;
            } catch (...) {
                if (!error)
                    error = std::current_exception();
            }
        }
        if (error)
            std::rethrow_exception(error);
    }
    co_return good;
}

QCoro::Task<FfmpegRenderer::Joined> FfmpegRenderer::assemble(RenderJob& job, QStringList clips,
                                                             QList<double> durations,
                                                             QList<SceneNarration> narrations) {
    // The previous render's file must not pass for this one's when a join writes nothing.
    const QString output = job.output();
    RenderJob::removeStale(output);
    double total = 0;
    bool plain = false;
    bool finished = false;
    QStringList warnings;
    if (clips.size() == 1) {
        ToolRun copy{QStringLiteral("ffmpeg"), ffmpeg::copyArguments(clips.first(), output),
                     output};
        co_await job.runChecked(std::move(copy));
        total = durations.first();
    } else {
        // In pieces of two clips each, so the join's memory does not grow with the plan.
        const QString list = job.path(QStringLiteral("pieces.txt"));
        ffmpeg::SegmentedJoin join = ffmpeg::segmentedJoin(
            clips, durations, job.path(QStringLiteral("piece_")), list, output, threads(job));
        total = join.total;
        try {
            // The runs whose failure has a way out: the plain joining below.
            for (const ffmpeg::SegmentedJoin::Piece& piece : join.pieces) {
                job.files().add(piece.output);
                RenderJob::removeStale(piece.output);
            }
            job.files().write(list, join.list.toUtf8());
            // Plain statements around each co_await: GCC 12 miscompiles one inside an
            // expression.
            const bool pieces = co_await runPieces(job, join.pieces);
            plain = !pieces;
            if (pieces) {
                // The joined narration under the music, mastered, made once from the clips;
                // the join then writes the finished file, with no remux after it.
                job.progress(2 * job.sceneCount() + 1, 2 * job.sceneCount() + 2,
                             QStringLiteral("Mixing the sound"));
                VoiceTrack voice;
                for (const QString& clip : clips)
                    voice.inputs << QStringLiteral("-i") << QStringLiteral("file:") + clip;
                voice.inputCount = int(clips.size());
                voice.graph = ffmpeg::narrationJoinGraph(durations, join.crossfade, 0) +
                              QStringLiteral(";[audio]anull[voice]");
                voice.total = join.total;
                voice.channels = 1; // each clip's narration on both sides
                for (const NarrationSpan& span :
                     narrationSpans(narrations, durations, join.crossfade)) {
                    if (span.spoken > 0)
                        voice.spans << SpeechSpan{span.start + span.lead,
                                                  span.start + span.lead + span.spoken};
                }
                const std::optional<MusicInput> music =
                    co_await FinishedMix::usableMusic(job, warnings);
                AudioMaster mastering(job);
                const FinishedSound sound = co_await mastering.master(
                    std::move(voice), music, job.path(QStringLiteral("sound.f32")));
                ToolRun last{
                    QStringLiteral("ffmpeg"),
                    ffmpeg::finishedJoinArguments(list, AudioMaster::input(sound.path), output),
                    output, std::chrono::seconds(300)};
                const CommandResult joined = co_await job.runUnchecked(std::move(last));
                QFile::remove(sound.path);
                plain = joined.exitCode != 0;
                finished = !plain;
            }
        } catch (const ProcessError&) {
            job.checkGoing();
            plain = true; // the join could not start: the plain joining still can
        }
    }
    if (plain) {
        // The plain joining: no crossfades, but every clip in order. Every clip's audio has
        // one rate and layout, so copying the streams end to end is sound.
        RenderJob::removeStale(output);
        const QString list = job.path(QStringLiteral("concat.txt"));
        QString lines;
        for (const QString& clip : clips)
            lines += ffmpeg::concatLine(clip);
        job.files().write(list, lines.toUtf8());
        ToolRun concat{QStringLiteral("ffmpeg"), ffmpeg::concatArguments(list, output), output};
        co_await job.runChecked(std::move(concat));
        total = 0;
        for (const double duration : durations)
            total += duration;
    }
    const qint64 bytes = QFileInfo(output).size();
    if (bytes <= 0)
        throw RenderException(QStringLiteral("the render produced no file"));
    // The pictures and the narration cross-fade only in the crossfade join.
    const double crossfade = clips.size() > 1 && !plain ? timing::crossfadeLength(durations) : 0;
    Joined joined{RenderResult{output, total, bytes, {}}, crossfade, finished};
    joined.result.warnings = warnings;
    co_return joined;
}

} // namespace corvena
