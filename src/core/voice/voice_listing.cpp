/*
 * Builds the list of voice names a user can choose from, for the selected source, and writes it as
 * JSON. The names come from the source itself; for the system source a second query, the
 * catalogue, adds the languages. A failed catalogue query leaves the languages empty but still
 * lists the names.
 */
#include "voice_listing.h"

#include "platform/errors.h"
#include "voice_settings.h"

namespace corvena {

QCoro::Task<VoiceListing> VoiceListing::of(VoiceSettings& settings) {
    // selected() does not load by itself, so without this call the default source would be listed
    // instead of the stored one.
    settings.load();
    VoiceListing listing;
    listing.source = settings.selected().id();
    listing.label = settings.selected().label();
    // Without its key a service lists nothing, which would read as a source without voices.
    if (settings.selected().needsKey() && settings.keyFor(listing.source).isEmpty())
        throw VoiceException(QStringLiteral("the %1 voice source has no key (corvena settings set "
                                            "voice-key %1)")
                                 .arg(listing.source));
    const QStringList names = co_await settings.voicesOrThrow();
    const bool system = &settings.selected() == &settings.systemSource();
    VoiceCatalogue catalogue;
    if (system)
        catalogue = co_await settings.catalogue();
    if (system && names.isEmpty())
        throw VoiceException(
            QStringLiteral("the system voice lists no voices (is espeak-ng installed?)"));
    for (const QString& name : names) {
        QString language;
        for (const VoiceCatalogue::Voice& voice : catalogue.voices()) {
            // Both sides must spell the name alike; a name without a match keeps the language "".
            if (voice.name == name)
                language = voice.language;
        }
        listing.voices.append({name, language});
    }
    co_return listing;
}

Json VoiceListing::toJson() const {
    Json list = Json::array();
    for (const Voice& voice : voices) {
        Json entry = {{"name", json::toStd(voice.name)}};
        // An unknown language leaves the field out rather than writing an empty string.
        if (!voice.language.isEmpty())
            entry["language"] = json::toStd(voice.language);
        list.push_back(std::move(entry));
    }
    return Json{{"source", json::toStd(source)},
                {"label", json::toStd(label)},
                {"voices", std::move(list)}};
}

} // namespace corvena
