#pragma once

#include "json/json_fields.h"
#include "models/music_bed.h"
#include "paint/frame_format.h"
#include "platform/platform_profile.h"
#include "render/audio_master.h"
#include "render/render_client.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>

namespace corvena {

class Http;
class SystemCommandRunner;

struct NativeOptions {
    FrameFormat format = FrameFormat::wide();
    // The narration's captions drawn into the frames, at the times of the caption files.
    bool burnCaptions = false;
    // Music under the narration; a file that cannot be read is said and left out.
    std::optional<MusicBed> music;
};

// The command line's third runtime: every frame painted with the preview's card painter
// (charts and photos included) and streamed into one FFmpeg encode, with the narration of
// the FFmpeg path. Each render works in a folder of its own under the media folder and
// writes the video next to its target first, so a failed render leaves the target alone.
class NativeRenderer : public QObject {
    Q_OBJECT

public:
    // narration: synthesizes and times each scene's narration exactly as the FFmpeg path does.
    NativeRenderer(RenderClient& narration, SystemCommandRunner& runner, Http& http,
                   PlatformProfile profile = PlatformProfile::host());

    // Renders the request into output. Throws RenderException (also for a photo address
    // that is neither a readable file nor an http address), DecodeError for a malformed
    // request, and the narration's own errors unchanged.
    QCoro::Task<RenderResult> render(Json scenes, QString voice, QString output,
                                     NativeOptions options = {});

    // Ends the render in progress at once (an interrupted command line): its encoder is killed,
    // the render fails and removes what it wrote. Later renders are refused.
    void stop();

    // The length of an audio file as ffprobe measures it; 0 when it is no readable audio.
    QCoro::Task<double> musicLength(QString path);

    // Threads that paint frames; 0: as many as the process may use, up to four.
    void setWorkers(int workers) { m_workers = workers; }

Q_SIGNALS:
    void progress(int step, int steps, const QString& text);

private:
    // The music as the mix takes it; nullopt (and said) when it is off or cannot be read.
    QCoro::Task<std::optional<MusicInput>> music(std::optional<MusicBed> bed);
    // The photo's file bytes; empty (and said) when it cannot be had.
    QCoro::Task<QByteArray> photo(QString address);
    QCoro::Task<RenderResult> encode(class FrameComposer& composer,
                                     QList<std::optional<QString>> narration, QString output,
                                     int sceneCount, QList<SpeechSpan> speech);

    RenderClient& m_narration;
    SystemCommandRunner& m_runner;
    Http& m_http;
    PlatformProfile m_profile;
    int m_workers = 0;
    QStringList m_warnings; // of the render in progress
    MasterPlan m_master;    // its sound's gains, as measured for its encode
    bool m_stopped = false;
    class FrameStream* m_stream = nullptr; // of the encode in progress
    class QProcess* m_encoder = nullptr;
};

} // namespace corvena
