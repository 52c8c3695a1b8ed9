/*
 * Remembers which image source is chosen and the key for each source, and uses them to find a
 * photo or a video for a scene. Settings are read on first use: both searches call load(), then
 * ask the selected source with its key. A photo search hides its failures, while a video search
 * reports them. load() needs to come before setKey, which writes out the whole key map held in
 * memory.
 */
#include "media_settings.h"

#include "json/json_fields.h"
#include "platform/errors.h"
#include "platform/preferences.h"
#include "platform/protected_preferences.h"

namespace corvena {

namespace {

const QString sourceKey = QStringLiteral("media_image_source");
const QString keysKey = QStringLiteral("media_image_keys");

} // namespace

MediaSettings::MediaSettings(Preferences& preferences, SecretBox& secrets, QString pexelsBaseUrl,
                             QString videoFolder)
    : m_preferences(preferences)
    , m_secrets(secrets)
    , m_videos(std::move(videoFolder)) {
    // The source that finds nothing has to stay first, since selected() falls back to the front of
    // this list.
    m_sources.push_back(std::make_unique<NoneImageSource>());
    m_sources.push_back(std::make_unique<PexelsImageSource>(std::move(pexelsBaseUrl)));
}

MediaSettings::~MediaSettings() = default;

void MediaSettings::load() {
    if (m_loaded)
        return;
    // Set before reading, so a store that throws is not tried again on each search.
    m_loaded = true;
    try {
        m_keysUnreadable = ProtectedPreferences(m_preferences, m_secrets).isUnreadable(keysKey);
        m_selectedId = m_preferences.value(sourceKey).value_or(QStringLiteral("none"));
        if (const auto keys = ProtectedPreferences(m_preferences, m_secrets).value(keysKey))
            m_keys = json::decodeStringMap(keys);
    } catch (...) {
        // An unreadable store leaves the defaults.
    }
}

// An id that matches no source, such as one saved by a build with other sources, gives the first
// source, so the reference is always valid.
ImageSource& MediaSettings::selected() const {
    for (const auto& source : m_sources) {
        if (source->id() == m_selectedId)
            return *source;
    }
    return *m_sources.front();
}

QCoro::Task<std::optional<SceneImage>> MediaSettings::resolve(QString phrase) {
    load();
    ImageSource& source = selected();
    if (source.id() == QLatin1String("none") || phrase.trimmed().isEmpty())
        co_return std::nullopt;
    try {
        co_return co_await source.resolve(phrase, keyFor(source.id()));
    } catch (...) {
        // A failed photo search looks the same to the caller as one that found nothing.
        co_return std::nullopt;
    }
}

// Gives one of three answers: a path to the fetched file, a problem in words, or both empty when
// there was nothing to search for or no video matched.
QCoro::Task<MediaSettings::FoundVideo> MediaSettings::findVideo(QString phrase, QSize frame) {
    load();
    ImageSource& source = selected();
    if (source.id() == QLatin1String("none") || phrase.trimmed().isEmpty())
        co_return FoundVideo{};
    QString problem;
    try {
        const std::optional<SceneVideo> video =
            co_await source.resolveVideo(phrase, keyFor(source.id()), frame);
        if (!video)
            co_return FoundVideo{};
        // Named, not braced into the answer: GCC 12 destroys brace-initialised temporaries in a
        // co_await twice.
        const QString path = co_await m_videos.fetch(video->url);
        co_return FoundVideo{path, QString()};
    } catch (const std::exception& error) {
        problem = describeFailure(error);
    } catch (...) {
        problem = QStringLiteral("the search failed");
    }
    co_return FoundVideo{QString(), problem};
}

void MediaSettings::setKey(const QString& sourceId, const QString& key) {
    // The map in memory changes before the save, so the new key stays in use here even when the
    // save fails and this throws.
    m_keys.insert(sourceId, key);
    if (!ProtectedPreferences(m_preferences, m_secrets)
             .setValue(keysKey, json::encodeStringMap(m_keys)))
        throw ServiceError(
            withKeyProblem(QStringLiteral("the image keys could not be saved"), m_secrets));
    // Reached only after a successful save, which has replaced the stored value that could not be
    // read.
    m_keysUnreadable = false;
}

void MediaSettings::setSource(const QString& sourceId) {
    m_selectedId = sourceId;
    if (!m_preferences.setValue(sourceKey, sourceId))
        throw ServiceError(QStringLiteral("the image source could not be saved"));
}

} // namespace corvena
