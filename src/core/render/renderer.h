#pragma once

#include "render_result.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace corvena {

class RenderJob;
class TextLayers;

// One way of turning a render job's scenes into its video: FFmpeg's clips and join, the
// composer project, or the native painter. The job owns everything renderers share (the
// request, the lock, the folder's files, progress, clean-up, checked tool runs); a renderer
// only makes the video, writing it to `job.output()`, with the job's music under its narration
// and its sound mastered to the loudness every render has (soundmix).
class Renderer {
public:
    virtual ~Renderer() = default;

    // The runtime's name as requests and projects store it: "ffmpeg", "remotion", "native".
    virtual QString runtime() const = 0;
    // Whether it draws every format (RenderOptions::formats) and burns captions in; a renderer
    // that does not is asked for 16:9 without burned captions only.
    virtual bool paintsFormats() const { return false; }
    // Whether it can render on this machine now. Never fails.
    virtual QCoro::Task<bool> available() = 0;
    // Throws RenderException (or the narration's or a tool's own error) when the video cannot
    // be made; the job then removes every file it wrote.
    virtual QCoro::Task<RenderResult> render(RenderJob& job) = 0;
    // The painters of the card's texts it can lend another runtime (the native renderer's);
    // none by default.
    virtual const TextLayers* textLayers() const { return nullptr; }
};

} // namespace corvena
