/*
 * Reads two shapes of voice listing into one list of names without blanks or duplicates, keeping
 * the server's order.
 */
#include "local_voice_answers.h"

#include "json/json_reader.h"

namespace corvena {

QStringList readLocalVoices(const QByteArray& body) {
    const Json listing = json::parse(body, QStringLiteral("the voice server's answer"));
    json::requireObject(listing, "voice listing");
    QStringList names;
    // "voices" wins whenever it is present, even when empty; "data" is tried only in its absence.
    const Json* list = json::optArray(listing, "voices");
    const char* nameKey = "name";
    if (!list) {
        list = json::optArray(listing, "data");
        nameKey = "id";
    }
    if (!list)
        return names;
    for (const Json& entry : *list) {
        std::optional<QString> name;
        if (entry.is_string())
            name = json::toQString(entry.get<std::string>());
        else if (entry.is_object())
            name = json::optString(entry, "id") ? json::optString(entry, "id")
                                                : json::optString(entry, nameKey);
        // Trimming is only for the blank test; the name is kept exactly as listed, since it is
        // sent back to the server.
        if (name && !name->trimmed().isEmpty() && !names.contains(*name))
            names << *name;
    }
    return names;
}

} // namespace corvena
