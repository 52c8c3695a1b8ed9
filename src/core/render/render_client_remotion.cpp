// The Remotion runtime of RenderClient: a composer project on the user's machine, run with npx.
#include "ffmpeg_commands.h"
#include "platform/command_runner.h"
#include "platform/errors.h"
#include "remotion_props.h"
#include "render_client.h"
#include "render_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <cmath>

namespace corvena {

// applicationDirPath() needs an application object, so without one the current folder stands in
// for the executable's and composerRoots() lists it once.
QStringList RenderClient::defaultComposerRoots() {
    return composerRoots(QDir::currentPath(), QCoreApplication::instance()
                                                  ? QCoreApplication::applicationDirPath()
                                                  : QDir::currentPath());
}

// The order is the search order of findComposer(): the current folder, then the executable's
// folder and its ancestors. With /work and /opt/app/bin the roots are /work, /opt/app/bin,
// /opt/app, /opt and /.
QStringList RenderClient::composerRoots(const QString& currentDir, const QString& executableDir) {
    QStringList roots{QDir::cleanPath(currentDir)};
    QString dir = QDir::cleanPath(executableDir);
    // The executable's folder and its ancestors count together at most 12; the root ends the walk.
    for (int i = 0; i < 12; ++i) {
        // A current folder that is also an ancestor of the executable keeps its first place and is
        // not searched twice.
        if (!roots.contains(dir))
            roots << dir;
        const QString parent = QFileInfo(dir).path();
        if (parent == dir)
            break;
        dir = parent;
    }
    return roots;
}

// The first root that holds a usable project wins. The disk is read on every call, so the answer
// can change between two calls.
std::optional<QString> RenderClient::findComposer() const {
    for (const QString& root : m_composerRoots) {
        const QString composer = root + QStringLiteral("/remotion-composer");
        // A project whose packages were never installed has no node_modules and is passed over.
        if (QFileInfo(composer + QStringLiteral("/node_modules")).isDir() &&
            QFileInfo(composer + QStringLiteral("/src/index.tsx")).isFile())
            return composer;
    }
    return std::nullopt;
}

QCoro::Task<bool> RenderClient::remotionAvailable() {
    // The disk check comes first, so npx is not looked for when there is no project to run it in.
    if (!findComposer())
        co_return false;
    co_return co_await m_runner.exists(QStringLiteral("npx"));
}

QCoro::Task<QStringList> RenderClient::runtimes() {
    QStringList names{QStringLiteral("ffmpeg")};
    const bool available = co_await remotionAvailable();
    if (available)
        names << QStringLiteral("remotion");
    co_return names;
}

// Works in passes: narrating all scenes gives their lengths, which fix the cuts and the audio
// pieces. The pieces are then joined into one track, and npx renders the cuts from a props file.
QCoro::Task<RenderResult> RenderClient::renderRemotion(Json scenes, QString voice,
                                                       quint64 renderId) {
    // Parsed before the wait and outside the try block: a request rejected here neither waits for
    // the lock nor removes files.
    const QList<RenderEntry> entries = parseRenderRequest(scenes);
    if (renderId == 0)
        renderId = newRenderId();
    // The client can be deleted during any co_await, which sets this pointer to null. Check it
    // after each one, before a member is touched or a signal emitted.
    const QPointer<RenderClient> self(this);
    const QString dir = renderDir();
    // The file names below are the same for every render, so the lock must cover them all.
    // Declared outside the try block, it is still held while the catch block removes files.
    const RenderLock lock = co_await waitForTurn(dir, renderId);
    throwIfAbandoned(self);
    RenderFiles files;
    try {
        // Looked up after the wait, since the project may have come or gone while another render
        // ran.
        const auto composer = findComposer();
        if (!composer)
            throw RenderException(QStringLiteral("Remotion composer not available"));
        const int count = int(entries.size());
        // Two steps a scene and two for the end. With 3 scenes that is 8: narration reports 0 to
        // 2, preparation 3 to 5, the Remotion run 7 and completion 8.
        const int steps = 2 * count + 2;

        QList<Narrated> narrated;
        for (int i = 0; i < count; ++i) {
            Q_EMIT progress(renderId, i, steps,
                            QStringLiteral("Narrating scene %1 of %2").arg(i + 1).arg(count));
            const QString base = dir + QStringLiteral("/rm_narr_%1").arg(i);
            // Registered before narrate() runs, so a narration that fails halfway still has its
            // files removed.
            files.addNarration(base);
            narrated << co_await narrate(entries[i], base, voice);
            throwIfAbandoned(self);
        }

        Json cuts = Json::array();
        QString pieces;
        // The running sum of the scene lengths: scenes of 4.5 and 6 seconds start at 0 and 4.5,
        // and leave 10.5 as the length of the video.
        double start = 0;
        for (int i = 0; i < count; ++i) {
            Q_EMIT progress(renderId, count + i, steps,
                            QStringLiteral("Preparing scene %1 of %2").arg(i + 1).arg(count));
            const Narrated& scene = narrated[i];
            cuts.push_back(remotion::sceneToCut(i, scene.entry, start, scene.length));
            const QString piece = files.add(dir + QStringLiteral("/rm_seg_%1.wav").arg(i));
            const QString length = ffmpeg::seconds(scene.length);
            QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-y")};
            // apad adds silence without end and -t cuts it, so the piece lasts as long as its
            // scene and the next narration starts on its cut. A scene without a clip gets pure
            // silence. Both branches give 44100 Hz stereo, as pieces joined by concat must share
            // one format.
            if (scene.clip)
                arguments << QStringLiteral("-i") << *scene.clip << QStringLiteral("-af")
                          << QStringLiteral("apad") << QStringLiteral("-t") << length
                          << QStringLiteral("-ar") << QStringLiteral("44100")
                          << QStringLiteral("-ac") << QStringLiteral("2") << piece;
            else
                arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                          << QStringLiteral("anullsrc=r=44100:cl=stereo") << QStringLiteral("-t")
                          << length << piece;
            RunOptions pieceOptions;
            pieceOptions.owner = this; // stopped when the client goes away
            co_await m_runner.run(QStringLiteral("ffmpeg"), std::move(arguments), pieceOptions);
            throwIfAbandoned(self);
            pieces += ffmpeg::concatLine(piece);
            start += scene.length;
        }

        const QString publicDir = *composer + QStringLiteral("/public");
        if (!QDir().mkpath(publicDir))
            throw RenderException(QStringLiteral("cannot create %1").arg(publicDir));
        const QString list = dir + QStringLiteral("/rm_concat.txt");
        files.write(list, pieces.toUtf8());
        // Remotion serves static files from the project's public folder, so the joined track goes
        // there and not into the render folder.
        QStringList joinArguments = ffmpeg::concatArguments(
            list, files.add(publicDir + QStringLiteral("/studio_narration.wav")));
        RunOptions joinOptions;
        joinOptions.owner = this;
        co_await m_runner.run(QStringLiteral("ffmpeg"), std::move(joinArguments), joinOptions);
        throwIfAbandoned(self);

        const QString propsFile = dir + QStringLiteral("/rm_props.json");
        files.write(propsFile, QByteArray::fromStdString(remotion::props(std::move(cuts)).dump()));

        Q_EMIT progress(renderId, steps - 1, steps, QStringLiteral("Rendering with Remotion"));
        // The previous render's file must not pass for this one's.
        const QString output = files.add(dir + QStringLiteral("/render.mp4"));
        if (QFileInfo::exists(output) && !QFile::remove(output))
            throw RenderException(QStringLiteral("cannot replace %1").arg(output));
        QStringList arguments{QStringLiteral("remotion"),
                              QStringLiteral("render"),
                              *composer + QStringLiteral("/src/index.tsx"),
                              QStringLiteral("Explainer"),
                              output,
                              QStringLiteral("--props"),
                              propsFile};
        RunOptions options;
        options.timeout = std::chrono::seconds(600);
        // Run from the project folder, npx finds the remotion command in that project's own
        // node_modules.
        options.workingDirectory = *composer;
        options.owner = this;
        const CommandResult result =
            co_await m_runner.run(QStringLiteral("npx"), std::move(arguments), options);
        throwIfAbandoned(self);
        if (result.exitCode != 0)
            throw RenderException(QStringLiteral("remotion failed: ") +
                                  ffmpeg::tail(result.stderrText));
        // A zero exit code is not enough: a missing or empty file also fails the render.
        const QFileInfo file(output);
        if (!file.isFile() || file.size() <= 0)
            throw RenderException(QStringLiteral("the render produced no file"));
        Q_EMIT progress(renderId, steps, steps, QStringLiteral("Render complete"));
        // The length is the sum of the scene lengths, not measured from the file, and is rounded
        // to hundredths: 12.3456 becomes 12.35.
        RenderResult rendered{output, std::round(start * 100) / 100, file.size(), {}};
        // The composer lays the scenes end to end, as the narration track is joined.
        QStringList texts;
        QList<double> spoken;
        QList<double> durations;
        for (const Narrated& scene : narrated) {
            texts << scene.text;
            spoken << scene.spoken;
            durations << scene.length;
        }
        rendered.narration = CaptionTiming::spans(texts, spoken, durations, 0);
        co_return rendered;
    } catch (...) {
        // Only locals here: the client may be gone.
        files.removeAll();
        // Rethrown unchanged, so the caller can still tell the kinds of failure apart.
        throw;
    }
}

} // namespace corvena
