#include "session_store.h"

#include "platform/errors.h"
#include "platform/protected_preferences.h"

namespace corvena {

namespace {
const QString tokenKey = QStringLiteral("session_token");
const QString deviceKey = QStringLiteral("device_token");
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
    if (!m_preferences.remove(tokenKey))
        throw ServiceError(QStringLiteral("the session could not be removed"));
}

} // namespace corvena
