#include "scene_image_cache.h"

#include "platform/bounded_file.h"
#include "platform/errors.h"

#include <QBuffer>
#include <QImageReader>
#include <QMetaObject>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace corvena {

namespace {

// The size to decode at: the picture scaled down (never up) until it just covers `cover`.
QSize coverSize(const QSize& original, const QSize& cover) {
    if (original.isEmpty() || cover.isEmpty())
        return original;
    const double scale = std::max(double(cover.width()) / original.width(),
                                  double(cover.height()) / original.height());
    if (scale >= 1)
        return original;
    return QSize(std::max(1, int(std::ceil(original.width() * scale))),
                 std::max(1, int(std::ceil(original.height() * scale))));
}

} // namespace

SceneImageCache::SceneImageCache(QObject* parent)
    : SceneImageCache(Limits(), parent) {}

SceneImageCache::SceneImageCache(Limits limits, QObject* parent)
    : QObject(parent)
    , m_limits(limits) {
    m_images.setMaxCost(qsizetype(std::max<qint64>(1, m_limits.maxCachedBytes / 1024)));
    m_workers.setMaxThreadCount(2);
}

SceneImageCache::~SceneImageCache() {
    m_workers.waitForDone();
}

QImage SceneImageCache::cached(const QString& address) const {
    const QImage* picture = m_images.object(address);
    return picture ? *picture : QImage();
}

bool SceneImageCache::settled(const QString& address) const {
    return m_images.contains(address) || m_failed.contains(address);
}

void SceneImageCache::request(const QString& address) {
    if (settled(address) || m_loading.contains(address))
        return;
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https") || scheme == QLatin1String("http")) {
        m_loading.insert(address);
        fetch(address);
        return;
    }
    QString path;
    if (scheme == QLatin1String("file"))
        path = url.toLocalFile();
    else if (address.startsWith(QLatin1Char('/')))
        path = address;
    if (path.isEmpty()) {
        settle(address, QImage()); // neither a web address nor a local file
        return;
    }
    m_loading.insert(address);
    const qint64 maxBytes = m_limits.maxFileBytes;
    m_workers.start([this, address, path, maxBytes] {
        // Opened without blocking: a FIFO or a device in its place is refused, not waited on.
        std::optional<QByteArray> bytes = readBoundedFile(path, maxBytes);
        decode(address, bytes ? std::move(*bytes) : QByteArray());
    });
}

QCoro::Task<void> SceneImageCache::fetch(QString address) {
    const Lifetime::Watch watch = m_lifetime.watch();
    QByteArray body;
    try {
        Http& http = m_http;
        const HttpResponse response =
            co_await http.get(QUrl(address), m_limits.deadline, {}, m_limits.maxFileBytes);
        if (response.status == 200)
            body = response.body;
    } catch (const ServiceError&) {
        // No answer in time, too large an answer, no network: the darkened card stays.
    }
    if (!watch.alive())
        co_return;
    if (body.isEmpty()) {
        settle(address, QImage());
        co_return;
    }
    m_workers.start(
        [this, address, body = std::move(body)]() mutable { decode(address, std::move(body)); });
}

void SceneImageCache::decode(const QString& address, QByteArray bytes) {
    QImage picture;
    if (!bytes.isEmpty()) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        const QSize original = reader.size();
        if (original.isValid())
            reader.setScaledSize(coverSize(original, m_limits.cover));
        picture = reader.read();
    }
    // Back on the cache's thread; the destructor waits for this worker, so the cache is alive.
    QMetaObject::invokeMethod(
        this, [this, address, picture] { settle(address, picture); }, Qt::QueuedConnection);
}

void SceneImageCache::settle(const QString& address, const QImage& picture) {
    m_loading.remove(address);
    if (picture.isNull()) {
        m_failed.insert(address);
    } else {
        const qsizetype kilobytes = std::max<qsizetype>(1, picture.sizeInBytes() / 1024);
        // A picture larger than the whole cache is not kept: QCache drops it at once.
        if (!m_images.insert(address, new QImage(picture), kilobytes))
            m_failed.insert(address);
    }
    Q_EMIT loaded(address);
}

} // namespace corvena
