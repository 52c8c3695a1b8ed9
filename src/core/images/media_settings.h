#pragma once

#include "image_source.h"
#include "pexels_image_source.h"

#include <QMap>
#include <QString>

#include <memory>
#include <vector>

namespace corvena {

class Preferences;
class SecretBox;

// Which image source is chosen and each source's key; resolves a phrase without ever failing.
// One instance serves the studio and the settings view.
class MediaSettings {
public:
    MediaSettings(Preferences& preferences, SecretBox& secrets,
                  QString pexelsBaseUrl = PexelsImageSource::baseUrlFromEnvironment());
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
};

} // namespace corvena
