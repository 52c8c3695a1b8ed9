#include "native_renderer.h"

#include "frame_composer.h"
#include "frame_stream.h"
#include "platform/child_process.h"
#include "platform/errors.h"
#include "platform/http.h"
#include "platform/media_folder.h"
#include "render/ffmpeg_commands.h"
#include "render/render_request.h"
#include "render/work_folder.h"
#include "tools/system_command_runner.h"
#include "video_encode.h"

#include <QBuffer>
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
const QString workPrefix = QStringLiteral("native");
// A pipe's default 64 KiB holds a fiftieth of a frame; 1 MiB (the usual limit for users)
// lets the writer hand over large pieces at a time.
constexpr int pipeBytes = 1 << 20;

QColor accentColour(const std::optional<QString>& accent) {
    const QString hex = ffmpeg::normHex(accent).mid(2);
    bool ok = false;
    const uint rgb = hex.toUInt(&ok, 16);
    if (!ok || hex.size() != 6)
        throw RenderException(QStringLiteral("the accent %1 is not six hexadecimal digits")
                                  .arg(accent.value_or(hex)));
    return QColor::fromRgb(rgb);
}

QList<MiniBarPoint> chartPoints(const Json& chartData) {
    QList<MiniBarPoint> points;
    if (!chartData.is_array())
        return points;
    for (const Json& point : chartData)
        points << MiniBarPoint{json::optString(point, "label").value_or(QString()),
                               json::optNumber(point, "value").value_or(0)};
    return points;
}

SceneCardValues cardValues(const RenderEntry& entry) {
    SceneCardValues values;
    values.type = entry.type.value_or(QString());
    values.title = entry.title;
    values.headline = entry.headline;
    values.subtitle = entry.subtitle;
    values.accent = accentColour(entry.accent);
    values.chart = chartPoints(entry.chartData);
    values.hasImage = entry.imageUrl && !entry.imageUrl->isEmpty();
    return values;
}

int workerCount(int asked) {
    if (asked > 0)
        return asked;
    return std::min(4, FrameStream::availableCores());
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

// A narration's outcome, its error included: a narration still running when an earlier one
// failed ends unawaited, and must not throw into nowhere.
struct Spoken {
    SceneNarration narration;
    std::exception_ptr error;
};

QCoro::Task<Spoken> narrateCaught(RenderClient& client, RenderEntry entry, QString basePath,
                                  QString voice) {
    Spoken spoken;
    try {
        spoken.narration =
            co_await client.narrateScene(std::move(entry), std::move(basePath), std::move(voice));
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

NativeRenderer::NativeRenderer(RenderClient& narration, SystemCommandRunner& runner, Http& http,
                               PlatformProfile profile)
    : m_narration(narration)
    , m_runner(runner)
    , m_http(http)
    , m_profile(profile) {}

void NativeRenderer::stop() {
    m_stopped = true;
    if (m_stream)
        m_stream->cancel();
    if (m_encoder)
        m_encoder->kill();
}

QCoro::Task<QByteArray> NativeRenderer::photo(QString address, int scene) {
    QString problem;
    if (address.startsWith(QLatin1String("http"))) {
        try {
            const HttpResponse response = co_await m_http.get(QUrl(address), photoDeadline);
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
    } else {
        QFile file(address);
        if (!QFileInfo(address).isFile()) {
            problem = QStringLiteral("there is no such file");
        } else if (file.open(QIODevice::ReadOnly)) {
            QByteArray bytes = file.readAll();
            problem = notAnImage(bytes);
            if (problem.isEmpty())
                co_return bytes;
        } else {
            problem = file.errorString();
        }
    }
    // As in the preview: a photo that cannot be had leaves the darkened card, and says so.
    warn(QStringLiteral("scene %1: the photo %2 could not be used: %3")
             .arg(scene + 1)
             .arg(address, problem));
    co_return QByteArray();
}

void NativeRenderer::warn(const QString& text) {
    m_warnings << text;
    Q_EMIT warning(text);
}

QCoro::Task<RenderResult> NativeRenderer::render(Json scenes, QString voice, QString output,
                                                 NativeOptions options) {
    const QList<RenderEntry> entries = parseRenderRequest(scenes);
    if (entries.isEmpty())
        throw RenderException(QStringLiteral("there are no scenes to render"));
    m_warnings.clear();
    if (m_stopped)
        throw RenderException(QStringLiteral("the render was interrupted"));
    QList<SceneCardValues> cards;
    for (const RenderEntry& entry : entries)
        cards << cardValues(entry);

    const QPointer<NativeRenderer> self(this);
    // A folder of this render's own: renders of the studio and of other commands never meet.
    // A render killed before it could clean up left its folder, every narration in it.
    const QString media = ensureMediaFolder(m_profile);
    WorkFolder::sweepStale(media, workPrefix);
    std::optional<WorkFolder> made = WorkFolder::make(media, workPrefix);
    if (!made)
        throw RenderException(QStringLiteral("cannot make a folder for the render"));
    const WorkFolder work = std::move(*made);

    const int count = int(entries.size());
    const int steps = 2 * count + 1;
    // Two narrations at a time (tasks start when made): voice services limit the requests a key
    // may have open at once, and two is meant to stay within the small plans' limits.
    constexpr int narrating = 2;
    std::vector<QCoro::Task<Spoken>> spoken;
    spoken.reserve(size_t(count));
    const auto startNarration = [&](int i) {
        Q_EMIT progress(i, steps, QStringLiteral("Narrating scene %1 of %2").arg(i + 1).arg(count));
        spoken.push_back(narrateCaught(m_narration, entries[i],
                                       work.path() + QStringLiteral("/narr_%1").arg(i), voice));
    };
    for (int i = 0; i < std::min(count, narrating); ++i)
        startNarration(i);
    QList<VideoScene> videoScenes;
    QList<double> durations;
    QList<std::optional<QString>> narration;
    QStringList texts;
    QList<double> spokenLengths;
    for (int i = 0; i < count; ++i) {
        const Spoken scene = co_await std::move(spoken[size_t(i)]);
        if (!self)
            throw RenderException(QStringLiteral("the render was abandoned"));
        if (m_stopped)
            throw RenderException(QStringLiteral("the render was interrupted"));
        if (scene.error)
            std::rethrow_exception(scene.error);
        if (i + narrating < count)
            startNarration(i + narrating);
        QByteArray image;
        if (cards[i].hasImage)
            image = co_await photo(*entries[i].imageUrl, i);
        if (!self)
            throw RenderException(QStringLiteral("the render was abandoned"));
        videoScenes << VideoScene::card(cards[i], image);
        durations << scene.narration.length;
        narration << scene.narration.clip;
        texts << scene.narration.text;
        spokenLengths << scene.narration.spoken;
    }
    if (m_stopped)
        throw RenderException(QStringLiteral("the render was interrupted"));
    FrameTimeline timeline(durations);
    const QList<NarrationSpan> spans =
        CaptionTiming::spans(texts, spokenLengths, durations, timeline.crossfade());
    FrameComposer composer(std::move(videoScenes), std::move(timeline), AppTheme::dark(),
                           options.format, CaptionTiming::cues(spans), options.burnCaptions);
    RenderResult result = co_await encode(composer, narration, output, count);
    result.narration = spans;
    result.warnings = m_warnings;
    co_return result;
}

QCoro::Task<RenderResult> NativeRenderer::encode(FrameComposer& composer,
                                                 QList<std::optional<QString>> narration,
                                                 QString output, int sceneCount) {
    const FrameTimeline& timeline = composer.timeline();
    const QString target = QFileInfo(output).absoluteFilePath();
    const QString partial = target + QStringLiteral(".part");
    const int steps = 2 * sceneCount + 1;

    Pipe pipe;
    QProcess encoder;
    const QProcessEnvironment environment = m_runner.childEnvironment();
    encoder.setProcessEnvironment(environment);
    encoder.setProgram(m_runner.resolve(QStringLiteral("ffmpeg"), environment));
    encoder.setArguments(
        VideoEncode::arguments(narration, timeline, partial, composer.frameSize()));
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

    // A few frames in flight: enough to keep every painter busy, few enough to stay small.
    const int workers = workerCount(m_workers);
    FrameStream stream(composer, pipe.takeWrite(), workers, 2 * workers + 2);
    int shownScene = -1;
    QObject::connect(&stream, &FrameStream::progressed, this, [&](int written) {
        const int scene = timeline.at(std::max(0, written - 1)).base.scene;
        if (scene != shownScene) {
            shownScene = scene;
            Q_EMIT progress(
                sceneCount + scene, steps,
                QStringLiteral("Rendering scene %1 of %2").arg(scene + 1).arg(sceneCount));
        }
    });
    // The whole encode is bounded; a stuck encoder is stopped rather than waited for forever.
    QTimer deadline;
    deadline.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&deadline, &QTimer::timeout, &encoder, [&] {
        timedOut = true;
        stream.cancel();
        encoder.kill();
    });
    deadline.start(std::chrono::milliseconds(qint64((300 + 10 * timeline.total()) * 1000)));

    m_stream = &stream;
    m_encoder = &encoder;
    stream.start();
    co_await qCoro(&stream, &FrameStream::finished);
    if (encoder.state() != QProcess::NotRunning)
        co_await qCoro(&encoder, &QProcess::finished);
    deadline.stop();
    m_stream = nullptr;
    m_encoder = nullptr;

    const QString errors = QString::fromLocal8Bit(encoder.readAllStandardError());
    const bool exited = encoder.exitStatus() == QProcess::NormalExit && encoder.exitCode() == 0;
    if (timedOut || m_stopped || !exited || !stream.error().isEmpty()) {
        removeFile(partial);
        if (m_stopped)
            throw RenderException(QStringLiteral("the render was interrupted"));
        if (timedOut)
            throw TimeoutError(QStringLiteral("ffmpeg did not finish in time"));
        if (!exited)
            throw RenderException(QStringLiteral("ffmpeg failed: ") + ffmpeg::tail(errors));
        throw RenderException(stream.error());
    }
    if (std::rename(QFile::encodeName(partial).constData(),
                    QFile::encodeName(target).constData()) != 0) {
        removeFile(partial);
        throw RenderException(QStringLiteral("cannot write %1").arg(target));
    }
    Q_EMIT progress(steps, steps, QStringLiteral("Render complete"));
    RenderResult result{target, timeline.total(), QFileInfo(target).size()};
    co_return result;
}

} // namespace corvena
