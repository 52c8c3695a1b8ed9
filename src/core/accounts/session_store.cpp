/*
 * Keeps the session token, the device token and the last known account in the preferences, reading
 * and writing them through ProtectedPreferences with the given SecretBox. Each value has its own
 * key, and clear() drops the token and the account but leaves the device token for the next
 * sign-in. The preferences and the box are held by reference and must outlive the store.
 */
#include "session_store.h"

#include "json/json_reader.h"
#include "platform/errors.h"
#include "platform/protected_preferences.h"

namespace corvena {

namespace {
const QString tokenKey = QStringLiteral("session_token");
const QString deviceKey = QStringLiteral("device_token");
const QString accountKey = QStringLiteral("session_account");
} // namespace

SessionStore::SessionStore(Preferences& preferences, SecretBox& secrets)
    : m_preferences(preferences)
    , m_secrets(secrets) {}

std::optional<QString> SessionStore::readToken() const {
    return ProtectedPreferences(m_preferences, m_secrets).value(tokenKey);
}

void SessionStore::saveToken(const QString& token) {
    if (!ProtectedPreferences(m_preferences, m_secrets).setValue(tokenKey, token))
        throw ServiceError(QStringLiteral("the session could not be saved"));
}

std::optional<QString> SessionStore::readDeviceToken() const {
    return ProtectedPreferences(m_preferences, m_secrets).value(deviceKey);
}

void SessionStore::saveDeviceToken(const QString& token) {
    if (!ProtectedPreferences(m_preferences, m_secrets).setValue(deviceKey, token))
        throw ServiceError(QStringLiteral("the device could not be saved"));
}

void SessionStore::clear() {
    // The token goes first and its failure throws, so a caller doesn't take a session that is
    // still stored for a removed one.
    if (!m_preferences.remove(tokenKey))
        throw ServiceError(QStringLiteral("the session could not be removed"));
    m_preferences.remove(accountKey); // without its token it is never read
}

std::optional<Account> SessionStore::readAccount() const {
    const std::optional<QString> text =
        ProtectedPreferences(m_preferences, m_secrets).value(accountKey);
    if (!text)
        return std::nullopt;
    // An account that can't be decoded counts as none stored, which makes
    // AuthGate::canOpenProjects() answer no.
    try {
        return Account::fromJson(json::parse(text->toStdString(), QStringLiteral("the account")));
    } catch (...) {
        return std::nullopt;
    }
}

bool SessionStore::saveAccount(const Account& account) {
    // readAccount() hands this text to Account::fromJson, so the keys must be those it reads. A
    // missing name or country is left out, not written as null.
    Json user = Json::object();
    user["id"] = json::toStd(account.id);
    user["email"] = json::toStd(account.email);
    if (account.name)
        user["name"] = json::toStd(*account.name);
    user["email_verified"] = account.emailVerified;
    user["marketing_consent"] = account.marketingConsent;
    if (account.country)
        user["country"] = json::toStd(*account.country);
    return ProtectedPreferences(m_preferences, m_secrets)
        .setValue(accountKey, QString::fromStdString(user.dump()));
}

} // namespace corvena
