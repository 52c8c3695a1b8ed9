/*
 * Drives a source card's state over a set of callbacks, so that one flow serves both the voice and
 * the media settings. The list of sources is read once at construction, while the choice and the
 * keys are read through the callbacks. A source can be shown while it waits for its key without
 * being the stored choice. Changes end in the changed signal, after the state is updated.
 */
#include "source_card_flow.h"

#include "images/media_settings.h"
#include "voice/voice_settings.h"

#include <algorithm>

namespace corvena {

namespace {

template <typename Source>
QList<SourceOption> optionsOf(const std::vector<std::unique_ptr<Source>>& sources) {
    QList<SourceOption> options;
    for (const auto& source : sources)
        options.append({source->id(), source->label(), source->keyHint(), source->needsKey()});
    return options;
}

// The callbacks hold a reference to the store, not a copy, so the store must outlive every flow
// built from them.
template <typename Store> SourceCardFlow::Settings settingsOf(Store& store) {
    return {
        .load = [&store] { store.load(); },
        .sources = [&store] { return optionsOf(store.sources()); },
        .selectedId = [&store] { return store.selectedId(); },
        .keyFor = [&store](const QString& id) { return store.keyFor(id); },
        .setSource = [&store](const QString& id) { store.setSource(id); },
        .setKey = [&store](const QString& id, const QString& key) { store.setKey(id, key); },
        .keysUnreadable = [&store] { return store.keysUnreadable(); },
    };
}

} // namespace

SourceCardFlow::Settings SourceCardFlow::of(VoiceSettings& settings) {
    return settingsOf(settings);
}

SourceCardFlow::Settings SourceCardFlow::of(MediaSettings& settings) {
    return settingsOf(settings);
}

SourceCardFlow::SourceCardFlow(Settings settings)
    : m_settings(std::move(settings))
    , m_sources(m_settings.sources()) {}

void SourceCardFlow::start() {
    m_settings.load();
    // Read after load, since both the selected id and its key come from the loaded settings.
    m_key = m_settings.keyFor(m_settings.selectedId());
    m_loaded = true;
    Q_EMIT changed();
}

SourceOption SourceCardFlow::current() const {
    if (m_sources.isEmpty())
        return {};
    if (!m_loaded)
        return m_sources.first();
    // A source waiting for its key hides the stored choice here, so typeKey writes to the source
    // on show.
    const QString id = m_awaitingKey.value_or(m_settings.selectedId());
    for (const SourceOption& option : m_sources) {
        if (option.id == id)
            return option;
    }
    return m_sources.first();
}

bool SourceCardFlow::keyUnreadable() const {
    return m_loaded && m_key.isEmpty() && current().needsKey && m_settings.keysUnreadable();
}

void SourceCardFlow::choose(const QString& sourceId) {
    if (sourceId.isEmpty())
        return;
    // Any direct choice ends the wait; otherwise current would go on showing the waiting source.
    m_awaitingKey.reset();
    try {
        m_settings.setSource(sourceId);
    } catch (...) {
        // The store could not be written; memory already holds the choice.
    }
    m_key = m_settings.keyFor(sourceId);
    Q_EMIT changed();
}

void SourceCardFlow::chooseForKey(const QString& sourceId) {
    const auto option = std::find_if(m_sources.begin(), m_sources.end(),
                                     [&](const SourceOption& o) { return o.id == sourceId; });
    if (option == m_sources.end())
        return;
    if (!option->needsKey || !m_settings.keyFor(sourceId).isEmpty()) {
        choose(sourceId);
        return;
    }
    // Only the display changes here; setSource is left to typeKey, so leaving the card now keeps
    // the old choice.
    m_awaitingKey = sourceId;
    m_key.clear();
    Q_EMIT changed();
}

void SourceCardFlow::typeKey(const QString& text) {
    m_key = text;
    // Taken before the wait is reset, because current would then fall back to the stored choice.
    const QString id = current().id;
    try {
        m_settings.setKey(id, text.trimmed());
        // Blanks alone trim to an empty key, so the source goes on waiting.
        if (m_awaitingKey && !text.trimmed().isEmpty()) {
            m_awaitingKey.reset();
            m_settings.setSource(id);
        }
    } catch (...) {
        // As above: memory holds the key even when the store refused it.
    }
    Q_EMIT changed();
}

} // namespace corvena
