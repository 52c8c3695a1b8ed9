#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QProcessEnvironment>
#include <QSet>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <atomic>

namespace corvena {

// Frames of the scenes' video backgrounds for the preview, by file, frame and size, made as the
// native renderer makes them (the same FFmpeg decode: muted, at the video's frame rate, scaled
// to cover, looped). Decoding happens on a worker thread, never on the GUI thread or while
// painting, a run of frames at a time so that playback finds the next ones ready; the frames
// kept are bounded by their bytes, the least recently used going first.
class SceneVideoFrames : public QObject {
    Q_OBJECT

public:
    struct Limits {
        qint64 maxCachedBytes = 96 * 1024 * 1024;
        int run = 8; // frames decoded at a time
        QString program = QStringLiteral("ffmpeg");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    };

    explicit SceneVideoFrames(QObject* parent = nullptr);
    explicit SceneVideoFrames(Limits limits, QObject* parent = nullptr);
    // Ends the decodes in flight.
    ~SceneVideoFrames() override;

    // Starts decoding the run of frames from `frame` when that frame is not held and no run of
    // that file and size is being decoded.
    void request(const QString& path, int frame, QSize size);
    // The frame once decoded; else the last frame of that file and size decoded so far (a
    // playing preview shows the clip a moment late rather than not at all); null when none.
    QImage frame(const QString& path, int frame, QSize size) const;
    // The frame itself is held.
    bool holds(const QString& path, int frame, QSize size) const;

Q_SIGNALS:
    void loaded(const QString& path);

private:
    // On the worker: the run's frames, as many as could be decoded.
    QList<QImage> decode(const QString& path, int first, QSize size) const;
    void settle(const QString& path, int first, QSize size, const QList<QImage>& frames);

    Limits m_limits;
    QThreadPool m_workers;
    mutable QCache<QString, QImage> m_frames; // cost in kilobytes
    QHash<QString, QImage> m_latest;          // by file and size
    QSet<QString> m_decoding;                 // files and sizes with a run under way
    QSet<QString> m_failed;                   // files and sizes that gave no frame
    std::atomic<bool> m_stopping = false;
};

} // namespace corvena
