/*
 * Turns the voice service's two JSON answers into plain values: one becomes pairs of voice name
 * and id, the other becomes decoded audio plus word times folded together from character times.
 * Neither function keeps state. A member of the wrong kind throws, while a missing voice list or
 * alignment only leaves that part of the result empty.
 */
#include "eleven_labs_answers.h"

#include "json/json_reader.h"
#include "platform/errors.h"

namespace corvena {

QList<std::pair<QString, QString>> readVoiceListing(const QByteArray& body) {
    const Json listing = json::parse(body, QStringLiteral("the voice service's answer"));
    json::requireObject(listing, "voice listing");
    QList<std::pair<QString, QString>> ids;
    if (const Json* list = json::optArray(listing, "voices")) {
        for (const Json& entry : *list) {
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

TimedSpeech readTimedSpeech(const QByteArray& body) {
    const Json answer = json::parse(body, QStringLiteral("the voice service's answer"));
    json::requireObject(answer, "timed speech");
    TimedSpeech speech;
    speech.audio =
        QByteArray::fromBase64(json::string(answer, "audio_base64", QString()).toLatin1());
    const Json* alignment = json::member(answer, "alignment");
    if (!alignment)
        return speech;
    json::requireObject(*alignment, "alignment");
    const Json* characters = json::optArray(*alignment, "characters");
    const Json* starts = json::optArray(*alignment, "character_start_times_seconds");
    const Json* ends = json::optArray(*alignment, "character_end_times_seconds");
    // Timing is optional: unless all three lists are there, the audio goes back with no words.
    if (!characters || !starts || !ends)
        return speech;
    // Checked up front because the loop below uses one index for all three lists.
    if (characters->size() != starts->size() || characters->size() != ends->size())
        throw DecodeError(QStringLiteral("the timed speech's character lists differ in length"));
    qsizetype position = 0;
    bool inWord = false;
    for (std::size_t i = 0; i < characters->size(); ++i) {
        const Json& character = (*characters)[i];
        const Json& start = (*starts)[i];
        const Json& end = (*ends)[i];
        if (!character.is_string() || !start.is_number() || !end.is_number())
            throw DecodeError(QStringLiteral("the timed speech has a character of the wrong kind"));
        const QString text = json::toQString(character.get<std::string>());
        const bool blank = text.trimmed().isEmpty();
        // For "Hi yo" this appends words at positions 0 and 3, and "i" and "o" only extend the
        // end. last() needs no check of its own, since inWord is true only after a word was
        // appended.
        if (!blank && !inWord)
            speech.words << SpokenWord{position, start.get<double>(), end.get<double>()};
        else if (!blank)
            speech.words.last().end = std::max(speech.words.last().end, end.get<double>());
        inWord = !blank;
        // Counts UTF-16 units rather than list entries, so a position indexes the QString: an
        // emoji outside the basic plane advances it by 2.
        position += text.size();
    }
    return speech;
}

} // namespace corvena
