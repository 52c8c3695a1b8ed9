/*
 * Keeps downloaded videos as files named by a hash of their address, so the name alone tells
 * whether one is already there. fetch returns a kept file at once; otherwise it downloads into a
 * temporary file, commits it, checks its first bytes and then trims the folder. There is no index:
 * the modification time of each file records its last use, and trim removes by that order.
 */
#include "video_cache.h"

#include "platform/errors.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>

namespace corvena {

namespace {

// An MP4 (ISO base media) file starts with a box whose type is "ftyp".
bool looksLikeMp4(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Bytes 0 to 3 are the box size and 4 to 7 its type; a shorter file gives a shorter slice and
    // fails the comparison.
    return file.read(8).mid(4) == "ftyp";
}

} // namespace

QString VideoCache::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/Corvena/Corvena Studio/videos");
}

VideoCache::VideoCache(QString folder, qint64 limitBytes, std::chrono::milliseconds deadline)
    : m_folder(std::move(folder))
    , m_limitBytes(limitBytes)
    , m_deadline(deadline) {}

QString VideoCache::pathFor(const QString& address) const {
    // 32 hex digits are half of the SHA-256 digest and give a name of fixed length without
    // characters from the address.
    const QByteArray digest =
        QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return m_folder + QLatin1Char('/') + QString::fromLatin1(digest) + QStringLiteral(".mp4");
}

QCoro::Task<QString> VideoCache::fetch(QString address) {
    const QString path = pathFor(address);
    if (QFileInfo(path).isFile()) {
        // Used again: it is the newest now, the last to go.
        QFile kept(path);
        // ReadWrite opens without truncating, as WriteOnly alone would. If it fails, the file is
        // still returned and merely keeps its older place in the removal order.
        if (kept.open(QIODevice::ReadWrite))
            kept.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
        co_return path;
    }
    if (!QDir().mkpath(m_folder))
        throw ImageSourceException(
            QStringLiteral("the cache folder %1 cannot be written").arg(m_folder));
    // QSaveFile writes beside the target and renames on commit, so an exception before then leaves
    // nothing at path.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw ImageSourceException(
            QStringLiteral("the cache folder %1 cannot be written").arg(m_folder));
    HttpRequest request{"GET", QUrl(address), {}, {}};
    request.maxBodyBytes = maxDownloadBytes;
    request.sink = &file;
    HttpResponse response;
    try {
        response = co_await m_http.send(std::move(request), m_deadline);
    } catch (const BodyTooLargeError&) {
        throw ImageSourceException(
            QStringLiteral("the video is larger than %1 MB").arg(maxDownloadBytes / (1024 * 1024)));
    }
    // Must come before commit, so that an error page written to the sink is not kept as a video.
    if (response.status != 200)
        throw ImageSourceException(
            QStringLiteral("the video server answered HTTP %1").arg(response.status));
    if (!file.commit())
        throw ImageSourceException(
            QStringLiteral("the cache folder %1 cannot be written").arg(m_folder));
    // The check reads the committed file, so a rejected one has to be removed, or the next fetch
    // would return it as a kept video.
    if (!looksLikeMp4(path)) {
        QFile::remove(path);
        throw ImageSourceException(QStringLiteral("the download is not an MP4 video"));
    }
    trim(path);
    co_return path;
}

void VideoCache::trim(const QString& keep) const {
    QFileInfoList files = QDir(m_folder).entryInfoList({QStringLiteral("*.mp4")}, QDir::Files);
    qint64 total = 0;
    for (const QFileInfo& file : files)
        total += file.size();
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() < b.lastModified();
    });
    for (const QFileInfo& file : files) {
        // With a limit of 2048 MB and 2150 MB held, removing the oldest files of 60 and 50 MB
        // leaves 2040 MB and ends the loop.
        if (total <= m_limitBytes)
            break;
        // The kept file still counts towards the total, so the folder can stay over the limit if
        // that file alone exceeds it.
        if (file.absoluteFilePath() == QFileInfo(keep).absoluteFilePath())
            continue;
        // A file that cannot be removed still takes up space, so its size stays in the total and
        // the next newer file is tried.
        if (QFile::remove(file.absoluteFilePath()))
            total -= file.size();
    }
}

} // namespace corvena
