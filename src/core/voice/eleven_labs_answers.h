#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace corvena {

// The (name, voice id) pairs of ElevenLabs' voice listing, in order; entries without a text name
// and id are skipped. Throws DecodeError when the body is not JSON or a member has the wrong
// kind.
QList<std::pair<QString, QString>> readVoiceListing(const QByteArray& body);

} // namespace corvena
