/*
 * Turns a JSON user object into an Account, throwing DecodeError through required when the id or
 * email is absent and leaving the other texts unset.
 */
#include "account.h"

#include "platform/errors.h"

namespace corvena {

namespace {

QString required(const Json& user, const char* key) {
    const auto text = json::optString(user, key);
    if (!text)
        throw DecodeError(QStringLiteral("member \"%1\" is missing").arg(QLatin1String(key)));
    return *text;
}

// Accepts no look-alikes: 1, "true", null and an absent key give false without throwing, so
// consent is not inferred from a loosely typed answer.
bool exactlyTrue(const Json& user, const char* key) {
    const auto found = user.find(key);
    return found != user.end() && found->is_boolean() && found->get<bool>();
}

} // namespace

Account Account::fromJson(const Json& user) {
    json::requireObject(user, "user");
    Account account;
    account.id = required(user, "id");
    account.email = required(user, "email");
    account.name = json::optString(user, "name");
    account.createdAt = json::optString(user, "created_at");
    account.marketingConsent = exactlyTrue(user, "marketing_consent");
    account.marketingSource = json::optString(user, "marketing_source");
    account.useCase = json::optString(user, "use_case");
    account.country = json::optString(user, "country");
    account.emailVerified = exactlyTrue(user, "email_verified");
    return account;
}

} // namespace corvena
