#include "native_renderer.h"

#include "card_values.h"
#include "frame_composer.h"
#include "frame_stream.h"
#include "platform/bounded_file.h"
#include "platform/child_process.h"
#include "platform/errors.h"
#include "platform/http.h"
#include "render/ffmpeg_arguments.h"
#include "render/render_job.h"
#include "render/scene_timing.h"
#include "render/video_file.h"
#include "sound/audio_master.h"
#include "sound/finished_mix.h"
#include "sound/scene_narration.h"
#include "tools/system_command_runner.h"
#include "video_encode.h"
#include "voice/voice_settings.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <qcoro/qcorosignal.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace corvena {

namespace {

constexpr auto photoDeadline = std::chrono::seconds(30);
// A 6000 × 4000 JPEG is about 15 MB; past this a "photo" is not one worth decoding.
constexpr qint64 maxPhotoBytes = 50 * 1024 * 1024;
// A pipe's default 64 KiB holds a fiftieth of a frame; 1 MiB (the usual limit for users)
// lets the writer hand over large pieces at a time.
constexpr int pipeBytes = 1 << 20;

int workerCount(int asked) {
    if (asked > 0)
        return asked;
    return std::min(4, FrameStream::availableCores());
}

// A few frames in flight: enough to keep every painter busy, few enough to stay small.
int streamWindow(int workers) {
    return 2 * workers + 2;
}

// The encoder's end of the pipe, and ours.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw RenderException(QStringLiteral("cannot make a pipe for the frames"));
        read = fds[0];
        write = fds[1];
        ::fcntl(write, F_SETPIPE_SZ, pipeBytes); // a smaller pipe still works, only slower
    }
    ~Pipe() {
        closeRead();
        if (write >= 0)
            ::close(write);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    void closeRead() {
        if (read >= 0)
            ::close(read);
        read = -1;
    }
    int takeWrite() { return std::exchange(write, -1); }
};

// A narration's outcome, its error included, so that every narration started is awaited
// before the render ends, also when an earlier one failed.
struct Spoken {
    SceneNarration narration;
    std::exception_ptr error;
};

QCoro::Task<Spoken> narrateCaught(RenderJob& job, RenderScene scene, QString basePath, int index) {
    Spoken spoken;
    try {
        spoken.narration = co_await narrateScene(job, std::move(scene), std::move(basePath), index);
    } catch (...) {
        spoken.error = std::current_exception();
    }
    co_return spoken;
}

// Why the bytes cannot be shown as a photo; empty when they can.
QString notAnImage(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (bytes.isEmpty() || !reader.canRead() || !reader.size().isValid())
        return QStringLiteral("it is not an image");
    return QString();
}

void removeFile(const QString& path) {
    if (QFileInfo::exists(path))
        QFile::remove(path);
}

} // namespace

NativeRenderer::NativeRenderer(SystemCommandRunner& runner, Http& http, PlatformProfile profile)
    : m_runner(runner)
    , m_http(http)
    , m_profile(profile) {}

QCoro::Task<bool> NativeRenderer::available() {
    co_return true;
}

void NativeRenderer::stop() {
    m_stopped = true;
    for (Control* render : std::as_const(m_renders))
        render->halt();
}

void NativeRenderer::Control::halt() {
    soundStop->store(true);
    if (stream)
        stream->cancel();
    if (encoder)
        encoder->kill();
}

QCoro::Task<QByteArray> NativeRenderer::photo(RenderJob& job, QString address, int scene) {
    QString problem;
    if (address.startsWith(QLatin1String("http"))) {
        try {
            const HttpResponse response =
                co_await m_http.get(QUrl(address), photoDeadline, {}, maxPhotoBytes);
            if (response.status == 200)
                problem = notAnImage(response.body);
            else
                problem = QStringLiteral("the server answered HTTP %1").arg(response.status);
            if (problem.isEmpty())
                co_return response.body;
        } catch (const ServiceError& error) {
            problem = error.message();
        }
    } else if (address.startsWith(QLatin1String("file:"))) {
        problem = QStringLiteral("a file:// address is not read; give the file's path");
    } else if (!QFileInfo::exists(address)) {
        problem = QStringLiteral("there is no such file");
    } else if (!QFileInfo(address).isFile()) {
        problem = QStringLiteral("it is not a regular file"); // a FIFO would block the read
    } else if (auto bytes = readBoundedFile(address, maxPhotoBytes)) {
        problem = notAnImage(*bytes);
        if (problem.isEmpty())
            co_return *bytes;
    } else {
        problem = QStringLiteral("it cannot be read, or is larger than %1 MB")
                      .arg(maxPhotoBytes / (1024 * 1024));
    }
    // As in the preview: a photo that cannot be had leaves the darkened card, and says so.
    job.warn(QStringLiteral("scene %1: the photo %2 could not be used: %3")
                 .arg(scene + 1)
                 .arg(address, problem));
    co_return QByteArray();
}

QCoro::Task<RenderResult> NativeRenderer::render(RenderJob& job) {
    if (m_stopped)
        throw RenderException(QStringLiteral("the render was interrupted"));
    std::optional<FrameFormat> format = FrameFormat::named(job.options().format);
    if (!format)
        throw RenderException(
            QStringLiteral("the format %1 is not 16:9, 9:16 or 1:1").arg(job.options().format));
    if (m_frameScale < 1) {
        const auto even = [this](int side) { return std::max(2, int(side * m_frameScale) & ~1); };
        format->frame = QSize(even(format->frame.width()), even(format->frame.height()));
    }
    const QList<RenderScene>& scenes = job.scenes();
    QList<SceneCardValues> cards;
    for (const RenderScene& scene : scenes)
        cards << videoCardValues(scene, job.options().motion);

    const QString target = job.output();
    RenderJob::removeStale(target);
    // The encode's file beside the output, as the finished file's partial; the mux writes its own.
    const QString video = job.files().add(target + QStringLiteral(".part"));
    const int count = job.sceneCount();

    // The encoder starts at once, while the scenes are narrated: its start-up is off the
    // render's path, and it takes the first frame as soon as the scenes are timed.
    Pipe pipe;
    QProcess encoder;
    const QProcessEnvironment environment = m_runner.childEnvironment();
    encoder.setProcessEnvironment(environment);
    encoder.setProgram(m_runner.resolve(QStringLiteral("ffmpeg"), environment));
    encoder.setArguments(VideoEncode::arguments(video, format->frame));
    encoder.setStandardInputFile(QProcess::nullDevice());
    encoder.setStandardOutputFile(QProcess::nullDevice());
    const int frames = pipe.read;
    // Runs in the child after its own redirections: the frames' pipe becomes its input.
    const pid_t parent = ::getpid();
    encoder.setChildProcessModifier([frames, parent] {
        ::dup2(frames, STDIN_FILENO);
        dieWithParent(parent);
    });
    encoder.start();
    if (!encoder.waitForStarted(30000))
        throw ProcessError(QStringLiteral("cannot start ffmpeg: %1").arg(encoder.errorString()));
    pipe.closeRead();
    Control control;
    control.encoder = &encoder;
    m_renders << &control;
    // However the render ends, it is no longer one to stop.
    const std::shared_ptr<void> registered(
        nullptr, [this, &control](void*) { m_renders.removeAll(&control); });
    job.setOnCancel([&control] { control.halt(); });

    // Until the narration has timed the scenes, the frames are estimated from the request.
    double estimate = 0;
    for (const RenderScene& scene : scenes)
        estimate += std::max(scene.seconds, 1.5);
    const int estimatedFrames = int(estimate * FrameTimeline::fps);
    // Narrations at a time (tasks start when made): the system voice takes what the encode
    // leaves of the machine; voice services limit the requests a key may have open at once,
    // and two is meant to stay within the small plans' limits.
    const bool systemVoice = &job.voiceSettings().selected() == &job.voiceSettings().systemSource();
    const int narrating = systemVoice ? std::clamp(FrameStream::availableCores() / 2, 2, 8) : 2;

    // Every scene lasts at least 1.5 s, so the crossfade is known before any is timed, and a
    // scene's frames need only its own and the earlier scenes' lengths: each is painted and
    // encoded as soon as it is timed, while the later ones are narrated.
    const double crossfade = count > 1 ? timing::sceneCrossfade : 0;
    const ClipFrames::Tool decoder{m_runner.resolve(QStringLiteral("ffmpeg"), environment),
                                   environment};
    const int workers = workerCount(m_workers);
    FrameComposer composer(count, crossfade,
                           {AppTheme::dark(), *format, job.options().burnCaptions,
                            job.options().highlightWords, decoder, streamWindow(workers) + 2});
    FrameStream stream(composer, pipe.takeWrite(), workers, streamWindow(workers));
    control.stream = &stream;
    int timed = 0;
    // One step a scene timed and one a frame written, then the sound and the mux; until every
    // scene is timed, never fewer frames than those known.
    const auto steps = [&] {
        const FrameTimeline timeline = composer.timeline();
        const int known = timeline.complete()
                              ? timeline.frameCount()
                              : std::max(estimatedFrames, timeline.frameCount() + 1);
        return count + known + 2;
    };
    // Every FrameStream::framesPerReport frames.
    QObject::connect(&stream, &FrameStream::progressed, this, [&](int written) {
        const int scene = composer.timeline().at(std::max(0, written - 1)).base.scene;
        job.progress(timed + written, steps(),
                     QStringLiteral("Rendering scene %1 of %2").arg(scene + 1).arg(count));
    });
    stream.start();

    // Listing the voices is the narration's first step: said before it, as the render's first line.
    job.progress(0, steps(), QStringLiteral("Narrating scene 1 of %1").arg(count));
    co_await prepareNarration(job);
    std::vector<QCoro::Task<Spoken>> spoken;
    spoken.reserve(size_t(count));
    const auto startNarration = [&](int i) {
        if (i > 0) // the render said the first scene's before it listed the voices
            job.progress(timed + stream.framesWritten(), steps(),
                         QStringLiteral("Narrating scene %1 of %2").arg(i + 1).arg(count));
        spoken.push_back(
            narrateCaught(job, scenes[i], job.path(QStringLiteral("narr_%1").arg(i)), i));
    };
    for (int i = 0; i < std::min(count, narrating); ++i)
        startNarration(i);
    QList<double> durations;
    QList<std::optional<QString>> narration;
    QList<SceneNarration> narrated;
    QList<double> leads;
    std::exception_ptr failure;
    for (int i = 0; i < int(spoken.size()); ++i) {
        const Spoken scene = co_await std::move(spoken[size_t(i)]);
        if (failure)
            continue; // only waited for, so that none outlives the job
        try {
            job.checkGoing();
            if (m_stopped)
                throw RenderException(QStringLiteral("the render was interrupted"));
            if (scene.error)
                std::rethrow_exception(scene.error);
        } catch (...) {
            failure = std::current_exception();
            continue;
        }
        if (i + narrating < count)
            startNarration(i + narrating);
        QString background = scenes[i].videoUrl;
        if (!background.isEmpty()) {
            const QString problem = unusableVideoFile(background);
            if (!problem.isEmpty()) {
                // As a photo that cannot be had: the scene keeps its photo or darkened card.
                job.warn(QStringLiteral("scene %1: the video %2 could not be used: %3")
                             .arg(i + 1)
                             .arg(background, problem));
                background.clear();
            }
        }
        QByteArray image;
        if (!scenes[i].imageUrl.isEmpty())
            image = co_await photo(job, scenes[i].imageUrl, i);
        durations << scene.narration.length;
        narration << scene.narration.clip;
        narrated << scene.narration;
        leads << scene.narration.lead;
        // The scene's captions: its span ends where the next scene starts, whatever that one's
        // length, so any length stands in for it.
        QList<double> bounds = durations;
        if (i + 1 < count)
            bounds << bounds.last();
        const QList<NarrationSpan> prefix = narrationSpans(narrated, bounds, crossfade);
        composer.add(VideoScene::card(cards[i], image, background), scene.narration.length,
                     CaptionTiming::sceneCues(prefix[i]));
        ++timed;
        stream.grown();
    }
    if (!failure && m_stopped)
        failure =
            std::make_exception_ptr(RenderException(QStringLiteral("the render was interrupted")));
    if (failure) {
        // The encoder's frames so far are of no use: both end now.
        stream.cancel();
        encoder.kill();
        if (!stream.isFinished())
            co_await qCoro(&stream, &FrameStream::finished);
        if (encoder.state() != QProcess::NotRunning)
            co_await qCoro(&encoder, &QProcess::finished);
        job.setOnCancel({});
        control.stream = nullptr;
        control.encoder = nullptr;
        removeFile(video);
        std::rethrow_exception(failure);
    }
    const FrameTimeline timeline = composer.timeline();
    const QList<NarrationSpan> spans = narrationSpans(narrated, durations, timeline.crossfade());
    // A later scene's voice starts after its lead.
    QList<SpeechSpan> speech;
    for (const NarrationSpan& span : spans) {
        if (span.spoken > 0)
            speech << SpeechSpan{span.start + span.lead, span.start + span.lead + span.spoken};
    }
    // The sound is mixed and mastered while the last frames are painted and encoded.
    VoiceTrack voice = VideoEncode::voiceTrack(narration, timeline, speech, 0, leads);
    QCoro::Task<Sounded> sound = soundCaught(
        job, std::move(voice), job.path(QStringLiteral("sound.f32")), control.soundStop);
    std::exception_ptr encoded;
    try {
        co_await encode(job, stream, timeline, control);
    } catch (...) {
        encoded = std::current_exception();
    }
    const int total = steps();
    if (!encoded && !sound.isReady())
        job.progress(total - 2, total, QStringLiteral("Mixing the sound"));
    // A cancel while the sound is still being made ends its work in memory too.
    job.setOnCancel([&control] { control.halt(); });
    Sounded finished = co_await std::move(sound);
    job.setOnCancel({});
    if (encoded || finished.error) {
        removeFile(video);
        std::rethrow_exception(encoded ? encoded : finished.error);
    }
    job.checkGoing();

    job.progress(total - 1, total, QStringLiteral("Writing the video"));
    const QString partial = job.files().add(target + QStringLiteral(".muxed.part"));
    ToolRun mux{QStringLiteral("ffmpeg"),
                VideoEncode::muxArguments(video, finished.sound.path, partial), partial};
    co_await job.runChecked(std::move(mux));
    removeFile(video);
    removeFile(finished.sound.path);
    job.checkGoing();
    if (std::rename(QFile::encodeName(partial).constData(),
                    QFile::encodeName(target).constData()) != 0) {
        removeFile(partial);
        throw RenderException(QStringLiteral("cannot write %1").arg(target));
    }
    const qint64 bytes = QFileInfo(target).size();
    if (bytes <= 0)
        throw RenderException(QStringLiteral("the render produced no file"));
    job.progress(total, total, QStringLiteral("Render complete"));
    RenderResult result{target, timeline.total(), bytes, {}, {}};
    result.narration = spans;
    result.warnings = finished.warnings;
    for (const auto& [scene, problem] : composer.clipProblems())
        job.warn(QStringLiteral("scene %1: the video %2 showed no frame: %3")
                     .arg(scene + 1)
                     .arg(scenes[scene].videoUrl, problem));
    co_return result;
}

QCoro::Task<NativeRenderer::Sounded>
NativeRenderer::soundCaught(RenderJob& job, VoiceTrack voice, QString output,
                            std::shared_ptr<const std::atomic<bool>> stop) {
    Sounded sounded;
    try {
        const std::optional<MusicInput> bed =
            co_await FinishedMix::usableMusic(job, sounded.warnings);
        AudioMaster mastering(job);
        sounded.sound =
            co_await mastering.master(std::move(voice), bed, std::move(output), std::move(stop));
    } catch (...) {
        sounded.error = std::current_exception();
    }
    co_return sounded;
}

QCoro::Task<void> NativeRenderer::encode(RenderJob& job, FrameStream& stream,
                                         const FrameTimeline& timeline, Control& control) {
    QProcess& encoder = *control.encoder;
    // The rest of the encode is bounded; a stuck encoder is stopped rather than waited for forever.
    QTimer deadline;
    deadline.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&deadline, &QTimer::timeout, &encoder, [&] {
        timedOut = true;
        stream.cancel();
        encoder.kill();
    });
    deadline.start(std::chrono::milliseconds(qint64((300 + 10 * timeline.total()) * 1000)));

    // A cancelled render stops painting and kills the encoder at once.
    job.setOnCancel([&control] { control.halt(); });
    // The stream may have ended already (an encoder that died early).
    if (!stream.isFinished())
        co_await qCoro(&stream, &FrameStream::finished);
    if (encoder.state() != QProcess::NotRunning)
        co_await qCoro(&encoder, &QProcess::finished);
    deadline.stop();
    job.setOnCancel({});
    control.stream = nullptr;
    control.encoder = nullptr;

    const QString errors = QString::fromLocal8Bit(encoder.readAllStandardError());
    const bool exited = encoder.exitStatus() == QProcess::NormalExit && encoder.exitCode() == 0;
    if (timedOut || m_stopped || !exited || !stream.error().isEmpty()) {
        job.checkGoing();
        if (m_stopped)
            throw RenderException(QStringLiteral("the render was interrupted"));
        if (timedOut)
            throw TimeoutError(QStringLiteral("ffmpeg did not finish in time"));
        if (!exited)
            throw RenderException(QStringLiteral("ffmpeg failed: ") + ffmpeg::tail(errors));
        throw RenderException(stream.error());
    }
}

} // namespace corvena
