#pragma once

#include "platform/http.h"
#include "platform/lifetime.h"

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <qcoro/qcorotask.h>

#include <chrono>

namespace corvena {

// Background pictures of the preview by address: "https://…" (or "http://…") from the network,
// an absolute path or "file:" address as a local file. Reading and decoding happen on a worker
// thread, never on the GUI thread or while painting; each picture is decoded at no more than the
// size that covers a 1080p card (a camera's 6000 × 4000 JPEG is 96 MB decoded, about 10 MB so),
// and the pictures kept are bounded by their bytes, the least recently used going first. A
// picture that cannot be had (a local path that is not a regular file, too large a file or
// answer, no answer within the deadline) settles empty.
class SceneImageCache : public QObject {
    Q_OBJECT

public:
    struct Limits {
        qint64 maxCachedBytes = 160 * 1024 * 1024;
        QSize cover{1920, 1080};
        std::chrono::milliseconds deadline = std::chrono::seconds(30); // the whole fetch
        qint64 maxFileBytes = 50 * 1024 * 1024;                        // a file or an answer
    };

    explicit SceneImageCache(QObject* parent = nullptr);
    SceneImageCache(Limits limits, QObject* parent = nullptr);
    // Waits for the decodes in flight (each a fraction of a second).
    ~SceneImageCache() override;

    // Starts loading a picture not held and not loading.
    void request(const QString& address);
    // The picture once loaded; empty while loading, when it could not be had, or once evicted.
    QImage cached(const QString& address) const;
    // Loaded (or failed) and still held: the preview asks again only for what is not.
    bool settled(const QString& address) const;
    qint64 cachedBytes() const { return qint64(m_images.totalCost()) * 1024; }

Q_SIGNALS:
    void loaded(const QString& address);

private:
    QCoro::Task<void> fetch(QString address);
    // On the worker: bytes to a picture that covers the limits' size.
    void decode(const QString& address, QByteArray bytes);
    void settle(const QString& address, const QImage& picture);

    Limits m_limits;
    Http m_http;
    QThreadPool m_workers;
    // Cost in kilobytes (QCache counts in int).
    mutable QCache<QString, QImage> m_images;
    QSet<QString> m_failed;
    QSet<QString> m_loading;
    Lifetime m_lifetime; // last: the fetches in flight learn first that the cache is gone
};

} // namespace corvena
