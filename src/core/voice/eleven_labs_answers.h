#pragma once

#include "spoken_word.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace corvena {

// The (name, voice id) pairs of ElevenLabs' voice listing, in order; entries without a text name
// and id are skipped. Throws DecodeError when the body is not JSON or a member has the wrong
// kind.
QList<std::pair<QString, QString>> readVoiceListing(const QByteArray& body);

// The answer of a speech request with timestamps: the audio and when each word of the text is
// said, read from the start and end of every character (a word runs from its first character
// to its last one before a blank). Throws DecodeError when the body is not JSON, a member has
// the wrong kind or the character lists differ in length.
struct TimedSpeech {
    QByteArray audio;
    SpokenWords words;
};
TimedSpeech readTimedSpeech(const QByteArray& body);

} // namespace corvena
