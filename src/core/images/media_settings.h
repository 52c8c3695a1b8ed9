#pragma once

#include "image_source.h"
#include "pexels_image_source.h"
#include "video_cache.h"

#include <QMap>
#include <QString>

#include <memory>
#include <vector>

namespace corvena {

class Preferences;
class SecretBox;

// Which image source is chosen and each source's key; resolves a phrase to a photo or a
// downloaded video without ever failing.
// One instance serves the studio and the settings view.
class MediaSettings {
public:
    // A searched video found for a scene: its downloaded file, or why there is none (empty when
    // the source simply found nothing).
    struct FoundVideo {
        QString path;
        QString problem;
    };

    MediaSettings(Preferences& preferences, SecretBox& secrets,
                  QString pexelsBaseUrl = PexelsImageSource::baseUrlFromEnvironment(),
                  QString videoFolder = VideoCache::defaultFolder());
    ~MediaSettings();

    void load();
    bool loaded() const { return m_loaded; }

    const std::vector<std::unique_ptr<ImageSource>>& sources() const { return m_sources; }
    const QString& selectedId() const { return m_selectedId; }
    ImageSource& selected() const;
    QString keyFor(const QString& sourceId) const { return m_keys.value(sourceId); }
    // The stored keys exist but cannot be decrypted (the key file is missing or damaged); keyFor
    // then gives "" for every source until a key is set again.
    bool keysUnreadable() const { return m_keysUnreadable; }
    bool isActive() const { return m_selectedId != QLatin1String("none"); }

    // None on any failure.
    QCoro::Task<std::optional<SceneImage>> resolve(QString phrase);
    // A video for a frame of that size, downloaded into the video cache; never throws.
    QCoro::Task<FoundVideo> findVideo(QString phrase, QSize frame);

    // Throw ServiceError when the store cannot be written.
    void setKey(const QString& sourceId, const QString& key);
    void setSource(const QString& sourceId);

private:
    Preferences& m_preferences;
    SecretBox& m_secrets;
    std::vector<std::unique_ptr<ImageSource>> m_sources;
    QString m_selectedId = QStringLiteral("none");
    QMap<QString, QString> m_keys;
    bool m_keysUnreadable = false;
    bool m_loaded = false;
    VideoCache m_videos;
};

} // namespace corvena
