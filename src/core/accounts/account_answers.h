#pragma once

#include "account.h"

#include <QByteArray>

namespace corvena {

// Readers of the account server's answer bodies, apart from the exchanges so any body can be
// tried. Each throws DecodeError when the body is not a JSON object or a member has the wrong
// kind.

Json readAnswer(const QByteArray& body);
// The "token", "user" and (when given) "device_token" of a sign-in answer.
Session readSession(const Json& answer);
// The "user" of an account answer.
Account readUser(const Json& answer);
// Throws AuthException with the answer's "error" text, else the fixed word.
[[noreturn]] void refuse(const Json& answer, const char* fixedWord);

} // namespace corvena
