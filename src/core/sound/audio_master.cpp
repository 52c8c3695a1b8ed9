#include "audio_master.h"

#include "mix_mastering.h"
#include "platform/command_runner.h"
#include "platform/errors.h"
#include "render/ffmpeg_arguments.h"
#include "render/render_job.h"

#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <qcoro/qcorofuture.h>

#include <cstring>
#include <memory>
#include <thread>

namespace corvena {

namespace {

// Longest filter graph passed as one argument; Linux refuses a single argument of 128 KiB.
constexpr qsizetype graphArgumentLimit = 64 * 1024;

const QStringList raw{QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-ar"),
                      QStringLiteral("48000")};

std::vector<float> readSamples(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw RenderException(QStringLiteral("cannot read the sound's work file %1").arg(path));
    const qint64 size = file.size();
    std::vector<float> samples(std::size_t(size) / sizeof(float));
    if (file.read(reinterpret_cast<char*>(samples.data()),
                  qint64(samples.size() * sizeof(float))) != qint64(samples.size() * sizeof(float)))
        throw RenderException(QStringLiteral("cannot read the sound's work file %1").arg(path));
    return samples;
}

bool writeSamples(const QString& path, const std::vector<float>& samples) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const auto bytes = qint64(samples.size() * sizeof(float));
    return file.write(reinterpret_cast<const char*>(samples.data()), bytes) == bytes &&
           file.flush();
}

} // namespace

QCoro::Task<double> AudioMaster::fileLength(CommandRunner& runner, QString path) {
    const QFileInfo file(path);
    if (!file.isFile() || !file.isReadable())
        co_return 0.0;
    const double length = co_await mediaDurationSeconds(runner, file.absoluteFilePath());
    co_return length;
}

QStringList AudioMaster::input(const QString& path) {
    return raw + QStringList{QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-i"),
                             QStringLiteral("file:") + path};
}

QCoro::Task<FinishedSound> AudioMaster::master(VoiceTrack voice, std::optional<MusicInput> music,
                                               QString output,
                                               std::shared_ptr<const std::atomic<bool>> stop) {
    const QString voicePath = m_job.files().add(output + QStringLiteral(".voice"));
    const QString bedPath = m_job.files().add(output + QStringLiteral(".bed"));
    m_job.files().add(output);
    QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"),
                          QStringLiteral("-loglevel"), QStringLiteral("error"),
                          QStringLiteral("-y")};
    arguments << voice.inputs;
    QString graph = voice.graph;
    const int channels = voice.channels == 1 ? 1 : 2;
    graph += channels == 1 ? QStringLiteral(";[voice]pan=mono|c0=FL[voiceout]")
                           : QStringLiteral(";[voice]anull[voiceout]");
    if (music) {
        arguments << soundmix::musicInputs(*music, voice.total);
        // The bed at the file's own level: its gain is settled in memory.
        graph += QLatin1Char(';') + soundmix::bedChain(*music, voice.firstInput + voice.inputCount,
                                                       voice.total, 0, voice.spans,
                                                       QStringLiteral("bed"));
    }
    if (graph.size() > graphArgumentLimit) {
        // A long plan's graph is too long for one argument: FFmpeg reads it from a file.
        const QString script = output + QStringLiteral(".graph");
        m_job.files().write(script, graph.toUtf8());
        arguments << QStringLiteral("-filter_complex_script") << script;
    } else {
        arguments << QStringLiteral("-filter_complex") << graph;
    }
    // Our own work paths; the voice last, as the run's output.
    if (music)
        arguments << QStringLiteral("-map") << QStringLiteral("[bed]") << raw << bedPath;
    arguments << QStringLiteral("-map") << QStringLiteral("[voiceout]") << raw << voicePath;
    ToolRun run{QStringLiteral("ffmpeg"), std::move(arguments), voicePath};
    co_await m_job.runChecked(std::move(run));
    m_job.checkGoing();

    // What the mastering thread works on and leaves: shared with it, so that it stays whole
    // however long the thread outlives this call (a process that quits mid-render).
    struct Work {
        QString voicePath;
        QString bedPath; // empty: no music
        SoundStems stems;
        std::shared_ptr<const std::atomic<bool>> stop;
        QString output;
        MasteredSound sound;
        bool written = false;
        std::exception_ptr failure;
        QPromise<void> done;
    };
    auto work = std::make_shared<Work>();
    work->voicePath = voicePath;
    if (music) {
        work->bedPath = bedPath;
        work->stems.bedLevelDb = music->levelDb;
    }
    work->stems.voiceChannels = channels;
    work->stems.spans = voice.spans;
    work->stop = std::move(stop);
    work->output = output;

    // Seconds of work for a long plan, and the stems' reading (hundreds of MB for a long
    // video): on a thread of its own, so the caller's events flow.
    QFuture<void> finished = work->done.future();
    work->done.start();
    std::thread([work] {
        try {
            work->stems.voice = readSamples(work->voicePath);
            if (!work->bedPath.isEmpty())
                work->stems.bed = readSamples(work->bedPath);
            QFile::remove(work->voicePath);
            if (!work->bedPath.isEmpty())
                QFile::remove(work->bedPath);
            work->sound = MixMastering::master(work->stems, work->stop.get());
            work->written = writeSamples(work->output, work->sound.stereo);
            work->sound.stereo = {};
        } catch (...) {
            work->failure = std::current_exception();
        }
        work->done.finish();
    }).detach();
    co_await finished;
    m_job.checkGoing();
    if (work->failure)
        std::rethrow_exception(work->failure);
    if (!work->written)
        throw RenderException(QStringLiteral("cannot write the sound's work file %1").arg(output));
    FinishedSound sound;
    sound.path = output;
    sound.voiceGainDb = work->sound.voiceGainDb;
    sound.bedGainDb = work->sound.bedGainDb;
    sound.limited = work->sound.limited;
    co_return sound;
}

} // namespace corvena
