#pragma once

#include "render/render_result.h"
#include "sound_mix.h"

#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace corvena {

class RenderJob;

// The sound of a video that a renderer left unmixed (the FFmpeg path's join, the composer):
// the job's music laid under the video's own narration, ducked from the result's narration
// spans, and the whole mastered to the loudness every render has, the video stream copied.
// One audio-only run (AudioMaster, the rest in memory) and one remux: far cheaper than the
// encode before it.
class FinishedMix {
public:
    explicit FinishedMix(RenderJob& job)
        : m_job(job) {}

    // The job's music when it has one it can use; a file that cannot be read is left out with
    // a warning in `warnings` (and on the progress line), never an error.
    static QCoro::Task<std::optional<MusicInput>> usableMusic(RenderJob& job,
                                                              QStringList& warnings);

    // Replaces result.path's sound (seconds and narration say where the voice is); the result
    // with its new size and the music's warnings added.
    QCoro::Task<RenderResult> apply(RenderResult result);

private:
    QCoro::Task<bool> hasSound(QString path);

    RenderJob& m_job;
};

} // namespace corvena
