#pragma once

#include <QByteArray>
#include <QStringList>

namespace corvena {

// The voice names a local voice server lists: "voices" of `GET /v1/audio/voices` (texts, or
// objects with an "id" or "name"), or the ids of "data" in `GET /v1/models`. Throws DecodeError
// when the body is not JSON or a member has the wrong kind.
QStringList readLocalVoices(const QByteArray& body);

} // namespace corvena
