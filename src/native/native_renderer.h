#pragma once

#include "paint/frame_format.h"
#include "paint/frame_timeline.h"
#include "painted_text_layers.h"
#include "platform/platform_profile.h"
#include "render/renderer.h"
#include "sound/audio_master.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>

class QProcess;

namespace corvena {

class Http;
class SystemCommandRunner;

class RenderJob;

// The third runtime: every frame painted with the preview's card painter (charts and photos
// included, in the job's format, captions burned in when asked) and streamed into one FFmpeg
// encode, with the narration of the other paths. The encoder starts with the render; the scenes
// are narrated a few at a time in scene order, and each scene is painted and encoded as soon as
// it is timed; the sound is mixed and mastered while the last frames encode, and one mux (the
// video copied) writes the file. It paints with QtGui, which the core
// does not link, so the programs hand it to their `RenderClient`. The video is written beside
// the job's output first and renamed over it only when complete.
class NativeRenderer : public QObject, public Renderer {
    Q_OBJECT

public:
    NativeRenderer(SystemCommandRunner& runner, Http& http,
                   PlatformProfile profile = PlatformProfile::host());

    QString runtime() const override { return QStringLiteral("native"); }
    bool paintsFormats() const override { return true; }
    QCoro::Task<bool> available() override;
    // Throws RenderException (also for a photo address that is neither a readable file nor an
    // http address, or a format it does not know), and the narration's own errors unchanged.
    QCoro::Task<RenderResult> render(RenderJob& job) override;
    // Its card painters, for the FFmpeg runtime's text layers.
    const TextLayers* textLayers() const override { return &m_layers; }

    // Ends the render in progress at once (an interrupted command line): its encoder is killed,
    // the render fails and removes what it wrote. Later renders are refused.
    void stop();

    // Threads that paint frames; 0: as many as the process may use, up to four.
    void setWorkers(int workers) { m_workers = workers; }
    int workers() const { return m_workers; }
    // Frames at this share of the format's size (rounded to even pixels), painted at the same
    // design: a quick small video, as the tests make. 1: the format's own.
    void setFrameScale(double scale) { m_frameScale = std::clamp(scale, 0.05, 1.0); }

private:
    // What stops one render in progress: its encoder, its frame stream, its sound's work.
    // Renders may overlap (the job API), so each has its own; stop() reaches them all.
    struct Control {
        QProcess* encoder = nullptr;
        class FrameStream* stream = nullptr;
        std::shared_ptr<std::atomic<bool>> soundStop = std::make_shared<std::atomic<bool>>(false);
        void halt();
    };
    // The photo's file bytes; empty, and a warning of the job naming the scene, when it cannot
    // be had or is no image.
    QCoro::Task<QByteArray> photo(RenderJob& job, QString address, int scene);
    // The sound's outcome, its error included, so that it is awaited however the frames end.
    struct Sounded {
        FinishedSound sound;
        QStringList warnings;
        std::exception_ptr error;
    };
    QCoro::Task<Sounded> soundCaught(RenderJob& job, VoiceTrack voice, QString output,
                                     std::shared_ptr<const std::atomic<bool>> stop);
    // Waits for the stream's last frame and the encoder's end, once every scene is timed.
    QCoro::Task<void> encode(RenderJob& job, class FrameStream& stream,
                             const FrameTimeline& timeline, Control& control);

    SystemCommandRunner& m_runner;
    Http& m_http;
    PlatformProfile m_profile;
    int m_workers = 0;
    double m_frameScale = 1;
    PaintedTextLayers m_layers;
    bool m_stopped = false;
    QList<Control*> m_renders; // in progress
};

} // namespace corvena
