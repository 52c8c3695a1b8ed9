#pragma once

#include <QImage>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace corvena {

// A video file's frames behind one scene: an FFmpeg child decodes it on a thread of its own,
// muted, scaled to cover the frame, at the video's frame rate, looped when it is shorter than
// the scene and cut at the scene's end. At most `ahead` frames wait for the painters, so a 4K
// clip of a minute costs no more memory than one of a second.
class ClipFrames {
public:
    struct Tool {
        QString program = QStringLiteral("ffmpeg");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    };

    // frames: the scene's frames (at least 1). ahead: more than the frames painted at once, or
    // a painter waits for a frame the decoder has no room for. stallLimit: how long FFmpeg may
    // give nothing before the clip is given up, so that no painter waits for ever.
    ClipFrames(Tool tool, QString path, QSize size, int frames, int ahead,
               std::chrono::milliseconds stallLimit = std::chrono::seconds(30));
    ~ClipFrames(); // ends the decoder and joins its thread
    ClipFrames(const ClipFrames&) = delete;
    ClipFrames& operator=(const ClipFrames&) = delete;

    // The scene's frame `index` (clamped to the scene), waiting for it to be decoded; after the
    // clip's last decodable frame, that frame; a null image when nothing could be decoded.
    // Safe from several threads; going back before the frames kept restarts the decode there.
    QImage frame(int index);
    // Why nothing could be decoded; empty while it could.
    QString error() const;

    // The FFmpeg arguments of a decode from frame `first`.
    static QStringList arguments(const QString& path, QSize size, int first, int frames);

private:
    void run();
    // One decode from m_first; false when it ended (or was stopped) before the scene's end.
    void decode(int first);

    Tool m_tool;
    QString m_path;
    QSize m_size;
    int m_frames;
    int m_ahead;
    std::chrono::milliseconds m_stallLimit;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<int, QImage> m_kept; // decoded and not yet dropped, by index
    QImage m_last;                // the last frame decoded, kept for a clip that ends early
    int m_next = 0;               // the index the decoder makes next
    int m_wanted = -1;            // the highest index a painter waits for
    int m_restart = -1;           // where a painter wants the decode to start again
    bool m_ended = false;         // no frame past m_next - 1 will come (until a restart)
    bool m_stop = false;
    QString m_error;
    std::thread m_thread;
};

} // namespace corvena
