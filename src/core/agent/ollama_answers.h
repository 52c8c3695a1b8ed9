#pragma once

#include <QByteArray>
#include <QString>

namespace corvena {

// Readers of the model server's answer bodies, apart from the exchanges so any body can be tried.

// True when the tags answer is an object whose "models" is absent or a list of objects with a
// text "name". Never throws.
bool tagsAnswerUsable(const QByteArray& body);

// The chat answer's message content, trimmed. Throws DecodeError when the body is not JSON or a
// member has the wrong kind, and OllamaException "Ollama response had no message content".
QString chatAnswerContent(const QByteArray& body);

} // namespace corvena
