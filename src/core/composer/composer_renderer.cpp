/*
 * Renders a job through a Remotion project found on disk, with ffmpeg preparing the sound. Every
 * scene is narrated first, then each narration becomes a sound piece of its scene's length, the
 * pieces are joined into one track in the composer's public folder, and Remotion runs with the
 * scenes and lengths as props. The same list of lengths feeds the props and the narration spans,
 * which keeps picture, voice and captions on one timeline. The final sound mix works on Remotion's
 * finished output, so it has to come last.
 */
#include "composer_renderer.h"

#include "platform/command_runner.h"
#include "platform/errors.h"
#include "remotion_props.h"
#include "render/ffmpeg_arguments.h"
#include "render/render_job.h"
#include "sound/finished_mix.h"
#include "sound/scene_narration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace corvena {

ComposerRenderer::ComposerRenderer(CommandRunner& runner, QStringList roots)
    : m_runner(runner)
    , m_roots(std::move(roots)) {}

QStringList ComposerRenderer::defaultRoots() {
    // applicationDirPath needs an application object; without one the walk upwards starts from the
    // current folder instead.
    return roots(QDir::currentPath(), QCoreApplication::instance()
                                          ? QCoreApplication::applicationDirPath()
                                          : QDir::currentPath());
}

QStringList ComposerRenderer::roots(const QString& currentDir, const QString& executableDir) {
    // The current folder comes first, so a composer there wins over one near the executable. With
    // /work and /opt/app/bin the result is /work, /opt/app/bin, /opt/app, /opt and /. A folder met
    // twice keeps its earlier place.
    QStringList found{QDir::cleanPath(currentDir)};
    QString dir = QDir::cleanPath(executableDir);
    // The executable's folder and its ancestors count together at most 12; the root ends the walk.
    for (int i = 0; i < 12; ++i) {
        if (!found.contains(dir))
            found << dir;
        const QString parent = QFileInfo(dir).path();
        if (parent == dir)
            break;
        dir = parent;
    }
    return found;
}

std::optional<QString> ComposerRenderer::findComposer() const {
    for (const QString& root : m_roots) {
        const QString composer = root + QStringLiteral("/remotion-composer");
        // Both the installed packages and the entry file are required, so a composer folder
        // without node_modules is passed over and the next root is tried.
        if (QFileInfo(composer + QStringLiteral("/node_modules")).isDir() &&
            QFileInfo(composer + QStringLiteral("/src/index.tsx")).isFile())
            return composer;
    }
    return std::nullopt;
}

QCoro::Task<bool> ComposerRenderer::available() {
    // The look on disk comes first, so npx is only asked for when there is a composer to run.
    if (!findComposer())
        co_return false;
    co_return co_await m_runner.exists(QStringLiteral("npx"));
}

QCoro::Task<RenderResult> ComposerRenderer::render(RenderJob& job) {
    // Looked up again here, so render does not rely on an earlier call to available and fails with
    // its own message when no composer is found.
    const auto composer = findComposer();
    if (!composer)
        throw RenderException(QStringLiteral("Remotion composer not available"));
    RenderFiles& files = job.files();
    const int count = job.sceneCount();
    // One step per scene for narrating, one per scene for its piece, and three for the rest. Four
    // scenes make 11 steps: narrating reports 0 to 3, preparing 4 to 7, Remotion 9, mixing 10 and
    // completion 11.
    const int steps = 2 * count + 3;

    QList<SceneNarration> narrated;
    for (int i = 0; i < count; ++i) {
        job.progress(i, steps, QStringLiteral("Narrating scene %1 of %2").arg(i + 1).arg(count));
        narrated << co_await narrateScene(job, job.scenes()[i],
                                          job.path(QStringLiteral("rm_narr_%1").arg(i)), i, false);
    }

    // The track of an earlier render must never reach the composer: it goes before any piece
    // is made, and every piece and the join are checked.
    const QString publicDir = *composer + QStringLiteral("/public");
    const QString track = files.add(publicDir + QStringLiteral("/studio_narration.wav"));
    RenderJob::removeStale(track);

    QList<double> lengths;
    QString pieces;
    double start = 0;
    for (int i = 0; i < count; ++i) {
        job.progress(count + i, steps,
                     QStringLiteral("Preparing scene %1 of %2").arg(i + 1).arg(count));
        const SceneNarration& scene = narrated[i];
        lengths << scene.length;
        const QString piece = files.add(job.path(QStringLiteral("rm_seg_%1.wav").arg(i)));
        RenderJob::removeStale(piece);
        const QString length = ffmpeg::seconds(scene.length);
        QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-y")};
        // apad adds silence without end and -t cuts it at the scene's length: a 4 s clip in a 6 s
        // scene gets 2 s of silence, and a longer clip would be cut. A scene without a clip gets
        // pure silence of the same length, so later scenes keep their place. Both branches produce
        // 44100 Hz stereo, because the concat join expects its inputs to share one format.
        if (scene.clip)
            arguments << QStringLiteral("-i") << *scene.clip << QStringLiteral("-af")
                      << QStringLiteral("apad") << QStringLiteral("-t") << length
                      << QStringLiteral("-ar") << QStringLiteral("44100") << QStringLiteral("-ac")
                      << QStringLiteral("2") << piece;
        else
            arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                      << QStringLiteral("anullsrc=r=44100:cl=stereo") << QStringLiteral("-t")
                      << length << piece;
        ToolRun run{QStringLiteral("ffmpeg"), std::move(arguments), piece};
        co_await job.runChecked(std::move(run));
        // The list grows in scene order, and that order alone decides where each narration lands
        // in the joined track.
        pieces += ffmpeg::concatLine(piece);
        start += scene.length;
    }

    // ffmpeg does not create missing folders, so this has to precede the join. mkpath also
    // succeeds when the folder already exists.
    if (!QDir().mkpath(publicDir))
        throw RenderException(QStringLiteral("cannot create %1").arg(publicDir));
    const QString list = job.path(QStringLiteral("rm_concat.txt"));
    files.write(list, pieces.toUtf8());
    ToolRun join{QStringLiteral("ffmpeg"), ffmpeg::concatArguments(list, track), track};
    co_await job.runChecked(std::move(join));

    const QString propsFile = job.path(QStringLiteral("rm_props.json"));
    // These are the lengths the pieces were cut to; other values here would let the pictures drift
    // from the voice.
    files.write(propsFile, remotion::propsFile(job.scenes(), lengths));

    job.progress(steps - 2, steps, QStringLiteral("Rendering with Remotion"));
    // The previous render's file must not pass for this one's.
    const QString output = job.output();
    RenderJob::removeStale(output);
    ToolRun render{QStringLiteral("npx"),
                   {QStringLiteral("remotion"), QStringLiteral("render"),
                    *composer + QStringLiteral("/src/index.tsx"), QStringLiteral("Explainer"),
                    output, QStringLiteral("--props"), propsFile},
                   output,
                   std::chrono::seconds(600),
                   *composer,
                   QStringLiteral("remotion")};
    co_await job.runChecked(std::move(render));
    // The duration is the sum of the scene lengths, not a measurement of the file, rounded to
    // hundredths: 4.127 and 3.5 give 7.627, kept as 7.63. The size is read only after Remotion has
    // finished, and before the sound is mixed.
    RenderResult rendered{output, std::round(start * 100) / 100, QFileInfo(output).size(), {}};
    // The composer lays the scenes end to end, as the narration track is joined.
    rendered.narration = narrationSpans(narrated, lengths, 0);
    // The composer plays the narration track as it is: the music and the loudness come after.
    job.progress(steps - 1, steps, QStringLiteral("Mixing the sound"));
    FinishedMix finishing(job);
    // The result is moved into the mix, so its narration spans must be filled in before this call.
    RenderResult result = co_await finishing.apply(std::move(rendered));
    job.progress(steps, steps, QStringLiteral("Render complete"));
    co_return result;
}

} // namespace corvena
