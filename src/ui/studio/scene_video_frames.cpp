#include "scene_video_frames.h"

#include "paint/frame_timeline.h"
#include "render/ffmpeg_arguments.h"
#include "render/video_file.h"

#include <QProcess>

#include <algorithm>
#include <cstring>

namespace corvena {

namespace {

QString sizeKey(const QString& path, QSize size) {
    return path + QLatin1Char('@') + QString::number(size.width()) + QLatin1Char('x') +
           QString::number(size.height());
}

QString frameKey(const QString& path, int frame, QSize size) {
    return sizeKey(path, size) + QLatin1Char('#') + QString::number(frame);
}

} // namespace

SceneVideoFrames::SceneVideoFrames(QObject* parent)
    : SceneVideoFrames(Limits(), parent) {}

SceneVideoFrames::SceneVideoFrames(Limits limits, QObject* parent)
    : QObject(parent)
    , m_limits(std::move(limits)) {
    m_frames.setMaxCost(qsizetype(m_limits.maxCachedBytes / 1024));
    m_workers.setMaxThreadCount(1);
}

SceneVideoFrames::~SceneVideoFrames() {
    m_stopping = true;
    m_workers.clear();
    m_workers.waitForDone();
}

void SceneVideoFrames::request(const QString& path, int frame, QSize size) {
    frame = std::max(0, frame);
    if (path.isEmpty() || size.isEmpty() || holds(path, frame, size) ||
        m_failed.contains(sizeKey(path, size)))
        return;
    // One run of a clip at a time: a playing preview asks again when it ends, for the frame of
    // that moment, so no backlog of runs for moments already past builds up.
    if (m_decoding.contains(sizeKey(path, size)))
        return;
    // Only a readable regular file reaches FFmpeg, as in the renderers.
    if (!unusableVideoFile(path).isEmpty()) {
        m_failed.insert(sizeKey(path, size));
        return;
    }
    m_decoding.insert(sizeKey(path, size));
    m_workers.start([this, path, frame, size] {
        const QList<QImage> frames = decode(path, frame, size);
        // Back on the GUI thread; the destructor waits for this worker, so this is alive.
        QMetaObject::invokeMethod(
            this, [this, path, frame, size, frames] { settle(path, frame, size, frames); },
            Qt::QueuedConnection);
    });
}

QList<QImage> SceneVideoFrames::decode(const QString& path, int first, QSize size) const {
    QProcess ffmpeg;
    ffmpeg.setProcessEnvironment(m_limits.environment);
    ffmpeg.setProgram(m_limits.program);
    ffmpeg.setArguments(
        ffmpeg::clipDecodeArguments(path, size, FrameTimeline::fps, first, m_limits.run));
    ffmpeg.setStandardInputFile(QProcess::nullDevice());
    ffmpeg.setStandardErrorFile(QProcess::nullDevice());
    QList<QImage> frames;
    if (m_stopping)
        return frames;
    ffmpeg.start();
    if (!ffmpeg.waitForStarted(10000))
        return frames;
    const qint64 bytes = qint64(size.width()) * size.height() * 4;
    QByteArray pending;
    // Read as it comes, so no more than a frame waits in memory; a decoder silent for 30 s is
    // given up, and one the preview no longer needs is ended within a second.
    int silent = 0;
    while (frames.size() < m_limits.run && !m_stopping && silent < 30) {
        if (ffmpeg.bytesAvailable() == 0 && !ffmpeg.waitForReadyRead(1000)) {
            if (ffmpeg.state() == QProcess::NotRunning)
                break;
            ++silent;
            continue;
        }
        silent = 0;
        pending += ffmpeg.readAll();
        while (pending.size() >= bytes && frames.size() < m_limits.run) {
            QImage image(size, QImage::Format_ARGB32_Premultiplied);
            for (int y = 0; y < size.height(); ++y)
                std::memcpy(image.scanLine(y), pending.constData() + qint64(y) * size.width() * 4,
                            size_t(size.width()) * 4);
            frames << image;
            pending.remove(0, bytes);
        }
    }
    ffmpeg.kill();
    ffmpeg.waitForFinished(5000);
    return frames;
}

void SceneVideoFrames::settle(const QString& path, int first, QSize size,
                              const QList<QImage>& frames) {
    m_decoding.remove(sizeKey(path, size));
    if (frames.isEmpty()) {
        // Past the clip's frames nothing comes; a file that gives none at its start is no video.
        if (first == 0)
            m_failed.insert(sizeKey(path, size));
        return;
    }
    for (int i = 0; i < frames.size(); ++i) {
        const qsizetype kilobytes = std::max<qsizetype>(1, frames[i].sizeInBytes() / 1024);
        m_frames.insert(frameKey(path, first + i, size), new QImage(frames[i]), kilobytes);
    }
    // One per file and size: a few frames however many sizes the window went through.
    if (m_latest.size() > 16)
        m_latest.clear();
    m_latest.insert(sizeKey(path, size), frames.front());
    Q_EMIT loaded(path);
}

QImage SceneVideoFrames::frame(const QString& path, int frame, QSize size) const {
    if (const QImage* held = m_frames.object(frameKey(path, std::max(0, frame), size)))
        return *held;
    return m_latest.value(sizeKey(path, size));
}

bool SceneVideoFrames::holds(const QString& path, int frame, QSize size) const {
    return m_frames.contains(frameKey(path, frame, size));
}

} // namespace corvena
