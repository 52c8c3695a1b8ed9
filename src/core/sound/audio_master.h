#pragma once

#include "sound_mix.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace corvena {

class CommandRunner;
class RenderJob;

// The renderer's voice as ffmpeg sees it: its input arguments and a filter graph over them
// that ends in [voice], total seconds long. The music's inputs follow the voice's.
struct VoiceTrack {
    QStringList inputs;
    int firstInput = 0; // the index the graph gives the first of these inputs
    int inputCount = 0;
    QString graph;
    double total = 0;
    QList<SpeechSpan> spans;
};

// The gains of one render's mix, as measured.
struct MasterPlan {
    std::optional<MusicInput> music;
    double musicGainDb = 0;
    double gainDb = 0;
    bool limit = false;
};

// Measures the voice (and the music) with ffmpeg's ebur128 filter and settles the gains that
// put the final mix at the target loudness under the peak ceiling: one pass for the music's
// level against the voice, one for the mix, and one more when a limiter is needed (it takes
// some loudness away, which the final gain gives back).
class AudioMaster {
public:
    explicit AudioMaster(RenderJob& job)
        : m_job(job) {}

    // The length of a local audio file as ffprobe measures it; 0 when it is no regular, readable
    // file of audio (ffprobe would wait on a FIFO and read a device forever). Never fails.
    static QCoro::Task<double> fileLength(CommandRunner& runner, QString path);

    // Throws RenderException with ffmpeg's own words when a pass fails.
    QCoro::Task<MasterPlan> plan(VoiceTrack voice, std::optional<MusicInput> music);

    // The whole audio graph: the voice, the bed under it and the master stage, ending in [label].
    static QString graph(const VoiceTrack& voice, const MasterPlan& plan, const QString& label);
    // The music's input arguments (after the voice's inputs); empty without music.
    static QStringList inputs(const VoiceTrack& voice, const MasterPlan& plan);

private:
    QCoro::Task<QString> measure(QStringList arguments);

    RenderJob& m_job;
};

} // namespace corvena
