#include "audio_master.h"

#include "platform/command_runner.h"
#include "platform/errors.h"
#include "render/ffmpeg_arguments.h"
#include "render/render_job.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace corvena {

namespace {

QStringList passArguments() {
    return {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-nostats"),
            QStringLiteral("-loglevel"), QStringLiteral("info")};
}

QStringList toNull(const QString& label) {
    return {QStringLiteral("-map"), QStringLiteral("[%1]").arg(label), QStringLiteral("-f"),
            QStringLiteral("null"), QStringLiteral("-")};
}

LoudnessReading readOrThrow(const QString& log, const QString& name) {
    if (const std::optional<LoudnessReading> reading = soundmix::readSummary(log, name))
        return *reading;
    throw RenderException(QStringLiteral("ffmpeg measured no loudness: ") + ffmpeg::tail(log));
}

} // namespace

QCoro::Task<double> AudioMaster::fileLength(CommandRunner& runner, QString path) {
    const QFileInfo file(path);
    if (!file.isFile() || !file.isReadable())
        co_return 0.0;
    const double length = co_await mediaDurationSeconds(runner, file.absoluteFilePath());
    co_return length;
}

QStringList AudioMaster::inputs(const VoiceTrack& voice, const MasterPlan& plan) {
    return plan.music ? soundmix::musicInputs(*plan.music, voice.total) : QStringList{};
}

QString AudioMaster::graph(const VoiceTrack& voice, const MasterPlan& plan, const QString& label) {
    QStringList filters{voice.graph};
    QString mixed = QStringLiteral("voice");
    if (plan.music) {
        filters << soundmix::bedChain(*plan.music, voice.firstInput + voice.inputCount, voice.total,
                                      plan.musicGainDb, voice.spans, QStringLiteral("bed"));
        filters << QStringLiteral("[voice][bed]amix=inputs=2:duration=first:normalize=0[mix]");
        mixed = QStringLiteral("mix");
    }
    filters << soundmix::masterChain(mixed, plan.gainDb, plan.limit, label);
    return filters.join(QLatin1Char(';'));
}

QCoro::Task<QString> AudioMaster::measure(QStringList arguments) {
    ToolRun run{QStringLiteral("ffmpeg"), passArguments() + arguments};
    const CommandResult result = co_await m_job.runChecked(std::move(run));
    co_return result.stderrText;
}

QCoro::Task<MasterPlan> AudioMaster::plan(VoiceTrack voice, std::optional<MusicInput> music) {
    MasterPlan plan;
    plan.music = music;
    if (music) {
        // The voice and the loudness of the part of the file that plays, in one pass.
        QStringList arguments = voice.inputs;
        arguments << QStringLiteral("-t") << ffmpeg::fixed(std::max(voice.total, 1.0), 3)
                  << QStringLiteral("-i") << QStringLiteral("file:") + music->path;
        const QString graph =
            voice.graph +
            QStringLiteral(";[voice]ebur128@voice=peak=true[vm];[%1:a]aresample=48000,"
                           "aformat=sample_fmts=fltp:channel_layouts=stereo,"
                           "ebur128@music[mm]")
                .arg(voice.firstInput + voice.inputCount);
        arguments << QStringLiteral("-filter_complex") << graph << toNull(QStringLiteral("vm"))
                  << toNull(QStringLiteral("mm"));
        const QString log = co_await measure(std::move(arguments));
        plan.musicGainDb = soundmix::musicGain(*music, readOrThrow(log, QStringLiteral("voice")),
                                               readOrThrow(log, QStringLiteral("music")));
    }

    // The mix as it stands, then the gain that brings it to the target.
    const auto mixPass = [&voice](const MasterPlan& stage) {
        QStringList arguments = voice.inputs + inputs(voice, stage);
        arguments << QStringLiteral("-filter_complex")
                  << graph(voice, stage, QStringLiteral("out")) +
                         QStringLiteral(";[out]ebur128@mix=peak=true[measured]")
                  << toNull(QStringLiteral("measured"));
        return arguments;
    };
    // (Each pass's arguments and log are locals: no temporaries live across a suspension.)
    QStringList first = mixPass(plan);
    const QString firstLog = co_await measure(std::move(first));
    const LoudnessReading mix = readOrThrow(firstLog, QStringLiteral("mix"));
    plan.gainDb = soundmix::gainToTarget(mix);
    if (soundmix::needsLimiter(mix)) {
        plan.limit = true;
        // Each pass gives back the loudness the limiter took; it takes more as it is pushed,
        // so a short, dense mix needs more than one. The push is bounded, so a mix of nothing
        // but peaks is never driven into distortion.
        const double unlimited = plan.gainDb;
        for (int pass = 0; pass < 3; ++pass) {
            QStringList again = mixPass(plan);
            const QString log = co_await measure(std::move(again));
            const double off = soundmix::gainToTarget(readOrThrow(log, QStringLiteral("mix")));
            plan.gainDb = std::min(plan.gainDb + off, unlimited + 6);
            if (std::abs(off) < 0.3)
                break;
        }
    }
    co_return plan;
}

} // namespace corvena
