#include "render_client.h"

#include "ffmpeg_commands.h"
#include "platform/command_runner.h"
#include "platform/errors.h"
#include "platform/media_folder.h"
#include "render_files.h"
#include "voice/voice_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <exception>
#include <vector>

namespace corvena {

namespace {

// A tool that exits non-zero may still leave a partial file behind, which must not pass for a
// finished video.
void failUnlessDone(const CommandResult& result) {
    if (result.exitCode != 0)
        throw RenderException(QStringLiteral("ffmpeg failed: ") + ffmpeg::tail(result.stderrText));
}

qint64 fileSize(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}

// A run that is stopped when the client goes away (a shell signing out mid-render).
RunOptions ownedBy(const QObject* owner, std::chrono::seconds timeout) {
    RunOptions options;
    options.timeout = timeout;
    options.owner = owner;
    return options;
}

// Longest filter graph passed as one argument; Linux refuses a single argument of 128 KiB.
constexpr qsizetype graphArgumentLimit = 64 * 1024;

} // namespace

RenderClient::RenderClient(CommandRunner& runner, VoiceSettings& voiceSettings,
                           PlatformProfile profile, QStringList composerRoots)
    : m_runner(runner)
    , m_voiceSettings(voiceSettings)
    , m_profile(profile)
    , m_composerRoots(std::move(composerRoots)) {}

QString RenderClient::renderDir() const {
    QString media;
    try {
        media = ensureMediaFolder(m_profile);
    } catch (const ServiceError& error) {
        // The media folder call threw before returning a path, so the path to report is worked out
        // from the profile.
        throw RenderFolderError(
            m_profile.mediaFolderPath(QProcessEnvironment::systemEnvironment()) +
                QStringLiteral("/render"),
            error.message());
    }
    const QString dir = media + QStringLiteral("/render");
    // mkpath also succeeds when the folder already exists, so repeated renders pass here.
    if (!QDir().mkpath(dir))
        throw RenderFolderError(dir, QStringLiteral("it cannot be created"));
    return dir;
}

QCoro::Task<RenderLock> RenderClient::waitForTurn(QString dir, quint64 renderId) {
    const QPointer<RenderClient> self(this);
    const QString path = dir + QLatin1Char('/') + lockFileName();
    bool said = false;
    for (;;) {
        std::optional<RenderLock> lock;
        try {
            lock = RenderLock::tryTake(path);
        } catch (const RenderException& error) {
            throw RenderFolderError(dir, error.message());
        }
        if (lock) {
            RenderLock taken = std::move(*lock);
            co_return taken;
        }
        if (!said) {
            said = true;
            Q_EMIT progress(renderId, 0, 0,
                            QStringLiteral("Waiting for the render before this one…"));
        }
        // The holder may be another process, so there is no signal to wait for: look again soon.
        QTimer poll;
        poll.setSingleShot(true);
        poll.start(std::chrono::milliseconds(100));
        co_await poll;
        throwIfAbandoned(self);
    }
}

QCoro::Task<RenderResult> RenderClient::render(Json scenes, QString runtime, QString voice,
                                               quint64 renderId, int jobs) {
    const QPointer<RenderClient> self(this);
    // Plain statements around each co_await: GCC 12 miscompiles a co_await inside "&&".
    bool remotion = false;
    if (runtime == QLatin1String("remotion"))
        remotion = co_await remotionAvailable();
    throwIfAbandoned(self);
    RenderResult result;
    if (remotion)
        result = co_await renderRemotion(std::move(scenes), std::move(voice), renderId);
    else
        result = co_await renderFfmpeg(std::move(scenes), std::move(voice), renderId, jobs);
    co_return result;
}

QString RenderClient::font() const {
    const QStringList candidates = m_profile.fontCandidates();
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return candidates.first();
}

QCoro::Task<SceneNarration> RenderClient::narrateScene(RenderEntry entry, QString basePath,
                                                       QString voice) {
    const Narrated narrated =
        co_await narrate(std::move(entry), std::move(basePath), std::move(voice));
    SceneNarration result{narrated.clip, narrated.length, narrated.text, narrated.spoken};
    co_return result;
}

QCoro::Task<RenderClient::Narrated> RenderClient::narrate(RenderEntry entry, QString basePath,
                                                          QString voice) {
    QStringList parts;
    for (const QString& part : {entry.headline, entry.subtitle}) {
        if (!part.isEmpty())
            parts << part;
    }
    const QString text = parts.join(QStringLiteral(". "));
    Narrated narrated{std::move(entry), std::nullopt, 0, text, 0};
    if (!text.isEmpty()) {
        // Only locals are touched after this wait, so it is safe even when the client is gone.
        const std::optional<VoiceClip> clip =
            co_await m_voiceSettings.synthesize(text, basePath, voice);
        if (clip) {
            narrated.clip = clip->path;
            narrated.spoken = clip->seconds;
        }
    }
    narrated.length = std::max({narrated.entry.seconds, narrated.spoken + 0.3, 1.5});
    co_return narrated;
}

// The scenes of one FFmpeg render, shared by its clip workers.
struct RenderClient::ClipPass {
    QList<RenderEntry> entries;
    QString dir;
    QString voice;
    quint64 renderId = 0;
    int steps = 0;
    int next = 0; // the next scene to take
    int done = 0; // finished steps, for the progress line
    QList<double> durations;
    QStringList texts;    // what each scene's narration says, for its captions
    QList<double> spoken; // and how long it lasts
    RenderFiles files;
    // The failure of the earliest scene that failed: the one a serial render would have stopped at.
    int failedScene = -1;
    std::exception_ptr failure;
};

QCoro::Task<RenderResult> RenderClient::renderFfmpeg(Json scenes, QString voice, quint64 renderId,
                                                     int jobs) {
    const QList<RenderEntry> entries = parseRenderRequest(scenes);
    if (entries.isEmpty())
        throw RenderException(QStringLiteral("there are no scenes to render"));
    if (renderId == 0)
        renderId = newRenderId();
    // After every wait the client may be gone (the shell signed out): the render then ends
    // without touching it.
    const QPointer<RenderClient> self(this);
    const QString dir = renderDir();
    const RenderLock lock = co_await waitForTurn(dir, renderId);
    throwIfAbandoned(self);
    auto pass = std::make_shared<ClipPass>();
    try {
        const int count = int(entries.size());
        pass->entries = entries;
        pass->dir = dir;
        pass->voice = voice;
        pass->renderId = renderId;
        pass->steps = 2 * count + 1;
        pass->durations = QList<double>(count, 0.0);
        pass->texts = QStringList(QList<QString>(count));
        pass->spoken = QList<double>(count, 0.0);

        // Every worker is awaited before the pass is read; they record failures instead of
        // throwing, so none is left running when the render ends.
        std::vector<QCoro::Task<void>> workers;
        for (int w = 0; w < std::clamp(jobs, 1, count); ++w)
            workers.push_back(clipWorker(pass));
        for (QCoro::Task<void>& worker : workers)
            co_await std::move(worker);
        if (pass->failure)
            std::rethrow_exception(pass->failure);
        throwIfAbandoned(self);

        QStringList clips;
        for (int i = 0; i < count; ++i)
            clips << dir + QStringLiteral("/clip_%1.mp4").arg(i);
        const int steps = pass->steps;
        Q_EMIT progress(renderId, steps - 1, steps, QStringLiteral("Joining %1 scenes").arg(count));
        const Joined joined = co_await assemble(clips, pass->durations, dir, pass->files);
        throwIfAbandoned(self);
        RenderResult result = joined.result;
        result.narration =
            CaptionTiming::spans(pass->texts, pass->spoken, pass->durations, joined.crossfade);
        Q_EMIT progress(renderId, steps, steps, QStringLiteral("Render complete"));
        co_return result;
    } catch (...) {
        // Only locals here: the client may be gone.
        pass->files.removeAll();
        throw;
    }
}

QCoro::Task<void> RenderClient::clipWorker(std::shared_ptr<ClipPass> pass) {
    while (!pass->failure && pass->next < pass->entries.size()) {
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

QCoro::Task<double> RenderClient::makeClip(std::shared_ptr<ClipPass> pass, int i) {
    const QPointer<RenderClient> self(this);
    const QString n = QString::number(i);
    const QString& dir = pass->dir;
    RenderFiles& files = pass->files;
    const int count = int(pass->entries.size());
    Q_EMIT progress(pass->renderId, pass->done, pass->steps,
                    QStringLiteral("Narrating scene %1 of %2").arg(i + 1).arg(count));
    const QString narrationBase = dir + QStringLiteral("/narr_") + n;
    files.addNarration(narrationBase);
    const Narrated scene = co_await narrate(pass->entries[i], narrationBase, pass->voice);
    pass->texts[i] = scene.text;
    pass->spoken[i] = scene.spoken;
    throwIfAbandoned(self);
    ++pass->done;

    ffmpeg::ClipSpec clip;
    clip.first = i == 0;
    clip.last = i == count - 1;
    clip.type = scene.entry.type.value_or(QString());
    clip.title = scene.entry.title;
    clip.headline = scene.entry.headline;
    clip.subtitle = scene.entry.subtitle;
    clip.accent = ffmpeg::normHex(scene.entry.accent);
    clip.duration = scene.length;
    clip.font = font();
    clip.kickerFile = dir + QStringLiteral("/kick_") + n + QStringLiteral(".txt");
    clip.headlineFile = dir + QStringLiteral("/head_") + n + QStringLiteral(".txt");
    clip.subtitleFile = dir + QStringLiteral("/sub_") + n + QStringLiteral(".txt");
    clip.narration = scene.clip;
    clip.output = files.add(dir + QStringLiteral("/clip_") + n + QStringLiteral(".mp4"));
    // User text reaches FFmpeg only through these files, never inside the filter.
    if (!clip.title.isEmpty())
        files.write(clip.kickerFile, clip.title.toUpper().toUtf8());
    if (!clip.headline.isEmpty())
        files.write(clip.headlineFile, clip.headline.toUtf8());
    if (!clip.subtitle.isEmpty())
        files.write(clip.subtitleFile, clip.subtitle.toUtf8());

    Q_EMIT progress(pass->renderId, pass->done, pass->steps,
                    QStringLiteral("Rendering scene %1 of %2").arg(i + 1).arg(count));
    RunOptions options = ownedBy(this, std::chrono::seconds(180));
    QStringList arguments = ffmpeg::clipArguments(clip);
    const CommandResult result =
        co_await m_runner.run(QStringLiteral("ffmpeg"), std::move(arguments), options);
    throwIfAbandoned(self);
    failUnlessDone(result);
    ++pass->done;
    co_return clip.duration;
}

QCoro::Task<RenderClient::Joined> RenderClient::assemble(QStringList clips, QList<double> durations,
                                                         QString dir, RenderFiles& files) {
    const QPointer<RenderClient> self(this);
    // The previous render's file must not pass for this one's when a join writes nothing.
    const QString output = files.add(dir + QStringLiteral("/render.mp4"));
    const auto removeOutput = [&output] {
        if (QFileInfo::exists(output) && !QFile::remove(output))
            throw RenderException(QStringLiteral("cannot replace %1").arg(output));
    };
    removeOutput();
    double total = 0;
    bool plain = false;
    if (clips.size() == 1) {
        QStringList arguments = ffmpeg::copyArguments(clips.first(), output);
        RunOptions options = ownedBy(this, std::chrono::seconds(180));
        const CommandResult copied =
            co_await m_runner.run(QStringLiteral("ffmpeg"), std::move(arguments), options);
        throwIfAbandoned(self);
        failUnlessDone(copied);
        total = durations.first();
    } else {
        ffmpeg::Join join = ffmpeg::crossfadeJoin(clips, durations, output);
        if (join.graph.size() > graphArgumentLimit) {
            // A long plan's graph is too long for one argument: FFmpeg reads it from a file.
            const QString script = dir + QStringLiteral("/join_graph.txt");
            files.write(script, join.graph.toUtf8());
            ffmpeg::readGraphFrom(join, script);
        }
        RunOptions options = ownedBy(this, std::chrono::seconds(300));
        total = join.total;
        try {
            const CommandResult joined =
                co_await m_runner.run(QStringLiteral("ffmpeg"), std::move(join.arguments), options);
            plain = joined.exitCode != 0;
        } catch (const ProcessError&) {
            plain = true; // the join could not start: the plain joining still can
        }
        throwIfAbandoned(self);
    }
    if (plain) {
        // The plain joining: no crossfades, but every clip in order.
        removeOutput();
        const QString list = dir + QStringLiteral("/concat.txt");
        QString lines;
        for (const QString& clip : clips)
            lines += ffmpeg::concatLine(clip);
        files.write(list, lines.toUtf8());
        QStringList arguments = ffmpeg::concatArguments(list, output);
        RunOptions options = ownedBy(this, std::chrono::seconds(180));
        const CommandResult concatenated =
            co_await m_runner.run(QStringLiteral("ffmpeg"), std::move(arguments), options);
        throwIfAbandoned(self);
        failUnlessDone(concatenated);
        total = 0;
        for (const double duration : durations)
            total += duration;
    }
    const qint64 bytes = fileSize(output);
    if (bytes <= 0)
        throw RenderException(QStringLiteral("the render produced no file"));
    // The pictures and the narration cross-fade only in the crossfade join.
    const double crossfade = clips.size() > 1 && !plain ? ffmpeg::crossfadeLength(durations) : 0;
    Joined joined{RenderResult{output, total, bytes, {}}, crossfade};
    co_return joined;
}

} // namespace corvena
