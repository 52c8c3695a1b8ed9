#pragma once

#include "json/json_fields.h"
#include "paint/frame_format.h"
#include "platform/platform_profile.h"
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

    // Threads that paint frames; 0: as many as the process may use, up to four.
    void setWorkers(int workers) { m_workers = workers; }

Q_SIGNALS:
    void progress(int step, int steps, const QString& text);
    // Something the render went on without, naming its scene: a photo that could not be used.
    // Also in the result's warnings.
    void warning(const QString& text);

private:
    // The photo's file bytes; empty (and warned of) when it cannot be had or is no image.
    QCoro::Task<QByteArray> photo(QString address, int scene);
    void warn(const QString& text);
    QCoro::Task<RenderResult> encode(class FrameComposer& composer,
                                     QList<std::optional<QString>> narration, QString output,
                                     int sceneCount);

    RenderClient& m_narration;
    SystemCommandRunner& m_runner;
    Http& m_http;
    PlatformProfile m_profile;
    int m_workers = 0;
    QStringList m_warnings; // of the render in progress
    bool m_stopped = false;
    class FrameStream* m_stream = nullptr; // of the encode in progress
    class QProcess* m_encoder = nullptr;
};

} // namespace corvena
