/*
 * Reads, writes and removes the one preference that holds the token. Reading and writing go
 * through a ProtectedPreferences built for each call, over two references that must outlive the
 * store.
 */
#include "session_store.h"

#include "platform/errors.h"
#include "platform/protected_preferences.h"

namespace corvena {

namespace {
const QString tokenKey = QStringLiteral("session_token");
}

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

void SessionStore::clear() {
    // Goes straight to the preferences, since removing the entry needs no SecretBox.
    if (!m_preferences.remove(tokenKey))
        throw ServiceError(QStringLiteral("the session could not be removed"));
}

} // namespace corvena
