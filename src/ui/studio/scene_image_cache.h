#pragma once

#include <QHash>
#include <QImage>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSet>
#include <QString>

namespace corvena {

// Background pictures of the preview by address: "http…" from the network, anything else as a
// local file. Loading happens once per address and never while painting; a picture that cannot
// be loaded stays empty.
class SceneImageCache : public QObject {
    Q_OBJECT

public:
    explicit SceneImageCache(QObject* parent = nullptr);

    // Starts loading a picture not yet asked for.
    void request(const QString& address);
    // The picture once loaded; empty while loading or when it could not be loaded.
    QImage cached(const QString& address) const { return m_images.value(address); }
    bool settled(const QString& address) const { return m_images.contains(address); }

Q_SIGNALS:
    void loaded(const QString& address);

private:
    QNetworkAccessManager m_network;
    QHash<QString, QImage> m_images;
    QSet<QString> m_loading;
};

} // namespace corvena
