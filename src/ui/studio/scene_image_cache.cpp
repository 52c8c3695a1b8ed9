#include "scene_image_cache.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace corvena {

namespace {

constexpr int timeoutMs = 15000;

} // namespace

SceneImageCache::SceneImageCache(QObject* parent)
    : QObject(parent) {}

void SceneImageCache::request(const QString& address) {
    if (m_images.contains(address) || m_loading.contains(address))
        return;
    if (!address.startsWith(QLatin1String("http"))) {
        m_images.insert(address, QImage(address));
        return;
    }
    m_loading.insert(address);
    QNetworkRequest request{QUrl(address)};
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = m_network.get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, address] {
        reply->deleteLater();
        QImage picture;
        if (reply->error() == QNetworkReply::NoError)
            picture.loadFromData(reply->readAll());
        m_loading.remove(address);
        m_images.insert(address, picture);
        Q_EMIT loaded(address);
    });
}

} // namespace corvena
