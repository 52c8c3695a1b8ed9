#pragma once

#include "platform/http.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>

namespace corvena {

// Searched videos kept on disk, so that a scene's video background is a local file for the
// preview and both renderers. A download is bounded in size and written to the disk as it
// arrives; after each one the folder is brought back under its size limit, the least recently
// used files first.
class VideoCache {
public:
    static constexpr qint64 maxDownloadBytes = 200LL * 1024 * 1024;
    static constexpr qint64 defaultLimitBytes = 2LL * 1024 * 1024 * 1024;

    // <XDG cache folder>/Corvena/Corvena Studio/videos
    static QString defaultFolder();

    explicit VideoCache(QString folder = defaultFolder(), qint64 limitBytes = defaultLimitBytes,
                        std::chrono::milliseconds deadline = std::chrono::minutes(10));

    const QString& folder() const { return m_folder; }

    // The local file of the video at that address, downloaded once: the same address again
    // gives the kept file. Throws ImageSourceException "the video is larger than 200 MB" (nothing
    // is kept), "the video server answered HTTP {status}", "the download is not an MP4 video",
    // "the cache folder {path} cannot be written", and passes transport errors on.
    QCoro::Task<QString> fetch(QString address);

private:
    QString pathFor(const QString& address) const;
    // Removes the least recently used files until the folder holds at most the limit; keep is
    // never removed.
    void trim(const QString& keep) const;

    QString m_folder;
    qint64 m_limitBytes;
    std::chrono::milliseconds m_deadline;
    Http m_http;
};

} // namespace corvena
