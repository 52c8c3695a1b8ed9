#pragma once

#include "sound_mix.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <memory>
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
    // 1 when [voice] carries one voice on both sides (the narration): it is read as mono.
    int channels = 2;
};

// The render's finished sound: raw 48 kHz stereo float samples in `path`, and how it was made.
struct FinishedSound {
    QString path;
    double voiceGainDb = 0;
    double bedGainDb = 0;
    bool limited = false;
};

// Makes the render's sound: one audio-only ffmpeg run decodes the voice and lays out the bed
// (looped, faded and ducked), both into raw files; the gains, the limiting and the mix are then
// settled in memory (MixMastering, measured with libebur128), off the caller's thread.
class AudioMaster {
public:
    explicit AudioMaster(RenderJob& job)
        : m_job(job) {}

    // The length of a local audio file as ffprobe measures it; 0 when it is no regular, readable
    // file of audio (ffprobe would wait on a FIFO and read a device forever). Never fails.
    static QCoro::Task<double> fileLength(CommandRunner& runner, QString path);

    // The finished sound in `output`. Throws RenderException with ffmpeg's own words when the
    // run fails, when the sound cannot be written, and once *stop is set (the work in memory
    // is not a tool run that a cancel kills).
    QCoro::Task<FinishedSound> master(VoiceTrack voice, std::optional<MusicInput> music,
                                      QString output,
                                      std::shared_ptr<const std::atomic<bool>> stop = {});

    // The input arguments that read a finished sound back.
    static QStringList input(const QString& path);

private:
    RenderJob& m_job;
};

} // namespace corvena
