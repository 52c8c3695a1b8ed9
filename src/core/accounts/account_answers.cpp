/*
 * Turns an answer body from the account server into a session or an account, or into the
 * AuthException that reports a refusal; callers run readAnswer first and hand its object to the
 * others.
 */
#include "account_answers.h"

#include "json/json_reader.h"
#include "platform/errors.h"

namespace corvena {

Json readAnswer(const QByteArray& body) {
    Json value = json::parse(body, QStringLiteral("the account server's answer"));
    json::requireObject(value, "the account server's answer");
    return value;
}

Session readSession(const Json& answer) {
    const auto token = json::optString(answer, "token");
    const Json* user = json::member(answer, "user");
    // A token without a user is refused as a whole, so no half-filled Session gets out; a missing
    // device_token is fine.
    if (!token || !user)
        throw DecodeError(QStringLiteral("the answer holds no session"));
    return Session{*token, Account::fromJson(*user), json::optString(answer, "device_token")};
}

Account readUser(const Json& answer) {
    const Json* user = json::member(answer, "user");
    if (!user)
        throw DecodeError(QStringLiteral("the answer holds no user"));
    return Account::fromJson(*user);
}

void refuse(const Json& answer, const char* fixedWord) {
    const auto error = json::optString(answer, "error");
    throw AuthException(error.value_or(QString::fromLatin1(fixedWord)));
}

} // namespace corvena
