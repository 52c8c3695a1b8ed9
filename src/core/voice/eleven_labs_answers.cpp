/*
 * Picks the names and ids out of the voice listing, keeping the service's order because the voice
 * source falls back to the first entry.
 */
#include "eleven_labs_answers.h"

#include "json/json_reader.h"

namespace corvena {

QList<std::pair<QString, QString>> readVoiceListing(const QByteArray& body) {
    const Json listing = json::parse(body, QStringLiteral("the voice service's answer"));
    json::requireObject(listing, "voice listing");
    QList<std::pair<QString, QString>> ids;
    if (const Json* list = json::optArray(listing, "voices")) {
        for (const Json& entry : *list) {
            // An entry that is not an object fails the whole listing, whereas an object lacking a
            // text name or id is only left out.
            json::requireObject(entry, "voice entry");
            const Json* name = json::member(entry, "name");
            const Json* voiceId = json::member(entry, "voice_id");
            if (name && name->is_string() && voiceId && voiceId->is_string())
                ids.append({json::toQString(name->get<std::string>()),
                            json::toQString(voiceId->get<std::string>())});
        }
    }
    return ids;
}

} // namespace corvena
