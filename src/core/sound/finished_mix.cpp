/*
 * Gives an already rendered video its final sound. apply settles the music and probes the file for
 * an audio stream, describes the voice as an FFmpeg graph, and has AudioMaster master voice and
 * music into a separate sound file. It then joins that file with the copied pictures and renames
 * the outcome over the video. Until that rename, this code only reads result.path.
 */
#include "finished_mix.h"

#include "audio_master.h"
#include "platform/errors.h"
#include "render/ffmpeg_arguments.h"
#include "render/render_job.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>

namespace corvena {

QCoro::Task<std::optional<MusicInput>> FinishedMix::usableMusic(RenderJob& job,
                                                                QStringList& warnings) {
    // A copy held by the coroutine itself, so the bed's path and level stay at hand across the
    // co_await below.
    const std::optional<MusicBed> bed = job.options().music;
    if (!bed || !bed->enabled || bed->path.isEmpty())
        co_return std::nullopt;
    const double length = co_await AudioMaster::fileLength(job.runner(), bed->path);
    job.checkGoing();
    // Zero or less stands for a file that could not be read. The render goes on without music, and
    // the same words go both to the result's warnings and to the progress line.
    if (length <= 0) {
        const QString warning =
            QStringLiteral("The music %1 could not be read; the video is rendered without it")
                .arg(QDir::toNativeSeparators(bed->path));
        warnings << warning;
        job.progress(0, 0, warning);
        co_return std::nullopt;
    }
    co_return MusicInput{QFileInfo(bed->path).absoluteFilePath(), length, bed->levelDb};
}

QCoro::Task<bool> FinishedMix::hasSound(QString path) {
    // ffprobe prints one bare stream index for each audio stream, so blank output means the video
    // has no sound. The "file:" prefix keeps a path containing a colon from being read as a
    // protocol.
    ToolRun probe{QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                   QStringLiteral("a"), QStringLiteral("-show_entries"),
                   QStringLiteral("stream=index"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
                   QStringLiteral("file:") + path}};
    const CommandResult result = co_await m_job.runChecked(std::move(probe));
    co_return !result.stdoutText.trimmed().isEmpty();
}

QCoro::Task<RenderResult> FinishedMix::apply(RenderResult result) {
    QStringList warnings;
    const std::optional<MusicInput> music = co_await usableMusic(m_job, warnings);
    const bool sound = co_await hasSound(result.path);

    // The video's own sound is the voice; a video without any gets silence of its length, so
    // the music still has something to sit under.
    const auto voiceAt = [&result, sound](int firstInput) {
        VoiceTrack voice;
        voice.firstInput = firstInput;
        voice.total = result.seconds;
        if (sound) {
            voice.inputs << QStringLiteral("-i") << QStringLiteral("file:") + result.path;
            voice.inputCount = 1;
            // Exactly the video's length: a plain join's AAC packets run past its pictures.
            voice.graph = soundmix::conform(firstInput, QStringLiteral("conformed")) +
                          QStringLiteral(";[conformed]apad=whole_dur=%1,atrim=end=%1[voice]")
                              .arg(ffmpeg::fixed(result.seconds, 3));
        } else {
            // anullsrc makes its samples inside the graph, so this branch adds no input file. It
            // would run without end, and atrim gives it the video's length.
            voice.graph = QStringLiteral("anullsrc=r=48000:cl=stereo,aformat=sample_fmts=fltp,"
                                         "atrim=end=%1[voice]")
                              .arg(ffmpeg::fixed(result.seconds, 3));
        }
        // Spans become absolute times in the video: start 10, lead 0.5 and spoken 3 give speech
        // from 10.5 to 13.5. Scenes without speech are skipped, so the music's level is not set
        // against their silence.
        for (const NarrationSpan& span : result.narration) {
            if (span.spoken > 0)
                voice.spans << SpeechSpan{span.start + span.lead,
                                          span.start + span.lead + span.spoken};
        }
        return voice;
    };
    AudioMaster mastering(m_job);
    const FinishedSound finished =
        co_await mastering.master(voiceAt(0), music, m_job.path(QStringLiteral("sound.f32")));

    // Input 0 gives the pictures, copied; input 1 the finished sound.
    const QString mixed = m_job.files().add(result.path + QStringLiteral(".mixed.mp4"));
    RenderJob::removeStale(mixed);
    QStringList arguments{QStringLiteral("-hide_banner"),
                          QStringLiteral("-nostdin"),
                          QStringLiteral("-loglevel"),
                          QStringLiteral("error"),
                          QStringLiteral("-y"),
                          QStringLiteral("-i"),
                          QStringLiteral("file:") + result.path};
    // The sound's input arguments must follow the video's, since the maps count inputs in order.
    // Without the maps FFmpeg would pick the audio stream itself and could take the video's old
    // sound.
    arguments << AudioMaster::input(finished.path) << QStringLiteral("-map")
              << QStringLiteral("0:v:0") << QStringLiteral("-map") << QStringLiteral("1:a:0")
              << QStringLiteral("-c:v") << QStringLiteral("copy") << QStringLiteral("-c:a")
              << QStringLiteral("aac") << QStringLiteral("-b:a") << QStringLiteral("192k")
              << QStringLiteral("-ar") << QStringLiteral("48000") << QStringLiteral("-ac")
              << QStringLiteral("2") << QStringLiteral("-movflags") << QStringLiteral("+faststart")
              << QStringLiteral("-f") << QStringLiteral("mp4") << mixed;
    ToolRun remux{QStringLiteral("ffmpeg"), std::move(arguments), mixed};
    co_await m_job.runChecked(std::move(remux));
    QFile::remove(finished.path);
    // The finished file takes the place of the unmixed one in one step.
    std::error_code error;
    // The mixed file's path is the video's own with a suffix, so both lie in one directory; a
    // rename between two file systems would fail. The error_code form reports failure without
    // throwing, which lets it be raised below as a RenderException naming the file.
    std::filesystem::rename(QFile::encodeName(mixed).toStdString(),
                            QFile::encodeName(result.path).toStdString(), error);
    if (error)
        throw RenderException(QStringLiteral("cannot replace %1: %2")
                                  .arg(result.path, QString::fromStdString(error.message())));
    // Read after the rename, as before it this path still held the unmixed video.
    result.bytes = QFileInfo(result.path).size();
    result.warnings << warnings;
    co_return result;
}

} // namespace corvena
