#include "render_client.h"

#include "ffmpeg_commands.h"
#include "platform/command_runner.h"
#include "platform/errors.h"
#include "platform/media_folder.h"
#include "voice/voice_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <qcoro/qcorosignal.h>

#include <algorithm>

namespace corvena {

namespace {

void writeText(const QString& path, const QString& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0 ||
        !file.flush())
        throw RenderException(QStringLiteral("cannot write %1").arg(path));
}

qint64 fileSize(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}

} // namespace

RenderClient::RenderClient(CommandRunner& runner, VoiceSettings& voiceSettings,
                           PlatformProfile profile, QStringList composerRoots)
    : m_runner(runner)
    , m_voiceSettings(voiceSettings)
    , m_profile(profile)
    , m_composerRoots(std::move(composerRoots)) {}

QString RenderClient::renderDir() const {
    const QString dir = ensureMediaFolder(m_profile) + QStringLiteral("/render");
    if (!QDir().mkpath(dir))
        throw RenderException(QStringLiteral("cannot create the render folder %1").arg(dir));
    return dir;
}

QCoro::Task<void> RenderClient::waitForTurn() {
    if (m_rendering)
        Q_EMIT progress(0, 0, QStringLiteral("Waiting for the render before this one…"));
    while (m_rendering)
        co_await qCoro(this, &RenderClient::turnReleased);
    m_rendering = true;
}

void RenderClient::releaseTurn() {
    m_rendering = false;
    Q_EMIT turnReleased();
}

QCoro::Task<RenderResult> RenderClient::render(Json scenes, QString runtime, QString voice) {
    // Plain statements around each co_await: GCC 12 miscompiles a co_await inside "&&".
    bool remotion = false;
    if (runtime == QLatin1String("remotion"))
        remotion = co_await remotionAvailable();
    RenderResult result;
    if (remotion)
        result = co_await renderRemotion(std::move(scenes), std::move(voice));
    else
        result = co_await renderFfmpeg(std::move(scenes), std::move(voice));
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

QCoro::Task<RenderResult> RenderClient::renderFfmpeg(Json scenes, QString voice) {
    const QList<RenderEntry> entries = parseRenderRequest(scenes);
    if (entries.isEmpty())
        throw RenderException(QStringLiteral("there are no scenes to render"));
    co_await waitForTurn();
    try {
        const QString dir = renderDir();
        const int count = int(entries.size());
        const int steps = 2 * count + 1;
        QStringList clips;
        QList<double> durations;
        QStringList texts;
        QList<double> spoken;
        for (int i = 0; i < count; ++i) {
            const QString n = QString::number(i);
            Q_EMIT progress(2 * i, steps,
                            QStringLiteral("Narrating scene %1 of %2").arg(i + 1).arg(count));
            const Narrated scene =
                co_await narrate(entries[i], dir + QStringLiteral("/narr_") + n, voice);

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
            clip.output = dir + QStringLiteral("/clip_") + n + QStringLiteral(".mp4");
            // User text reaches FFmpeg only through these files, never inside the filter.
            if (!clip.title.isEmpty())
                writeText(clip.kickerFile, clip.title.toUpper());
            if (!clip.headline.isEmpty())
                writeText(clip.headlineFile, clip.headline);
            if (!clip.subtitle.isEmpty())
                writeText(clip.subtitleFile, clip.subtitle);

            Q_EMIT progress(2 * i + 1, steps,
                            QStringLiteral("Rendering scene %1 of %2").arg(i + 1).arg(count));
            RunOptions options;
            options.timeout = std::chrono::seconds(180);
            QStringList arguments = ffmpeg::clipArguments(clip);
            const CommandResult result =
                co_await m_runner.run(QStringLiteral("ffmpeg"), std::move(arguments), options);
            if (result.exitCode != 0)
                throw RenderException(QStringLiteral("ffmpeg failed: ") +
                                      ffmpeg::tail(result.stderrText));
            clips << clip.output;
            durations << clip.duration;
            texts << scene.text;
            spoken << scene.spoken;
        }
        Q_EMIT progress(steps - 1, steps, QStringLiteral("Joining %1 scenes").arg(count));
        const Joined joined = co_await assemble(clips, durations, dir);
        RenderResult result = joined.result;
        result.narration = CaptionTiming::spans(texts, spoken, durations, joined.crossfade);
        Q_EMIT progress(steps, steps, QStringLiteral("Render complete"));
        releaseTurn();
        co_return result;
    } catch (...) {
        releaseTurn();
        throw;
    }
}

QCoro::Task<RenderClient::Joined> RenderClient::assemble(QStringList clips, QList<double> durations,
                                                         QString dir) {
    const QString output = dir + QStringLiteral("/render.mp4");
    double total = 0;
    double crossfade = 0;
    if (clips.size() == 1) {
        QStringList arguments = ffmpeg::copyArguments(clips.first(), output);
        co_await m_runner.run(QStringLiteral("ffmpeg"), std::move(arguments));
        total = durations.first();
    } else {
        ffmpeg::Join join = ffmpeg::crossfadeJoin(clips, durations, output);
        RunOptions options;
        options.timeout = std::chrono::seconds(300);
        const CommandResult joined =
            co_await m_runner.run(QStringLiteral("ffmpeg"), std::move(join.arguments), options);
        total = join.total;
        crossfade = ffmpeg::crossfadeLength(durations);
        if (joined.exitCode != 0) {
            crossfade = 0;
            // The plain joining: no crossfades, but every clip in order.
            const QString list = dir + QStringLiteral("/concat.txt");
            QString lines;
            for (const QString& clip : clips)
                lines += ffmpeg::concatLine(clip);
            writeText(list, lines);
            QStringList arguments = ffmpeg::concatArguments(list, output);
            co_await m_runner.run(QStringLiteral("ffmpeg"), std::move(arguments));
            total = 0;
            for (const double duration : durations)
                total += duration;
        }
    }
    Joined joined{RenderResult{output, total, fileSize(output), {}}, crossfade};
    co_return joined;
}

} // namespace corvena
