#pragma once

#include <QString>

#include <optional>

namespace corvena {

class Preferences;
class SecretBox;

// Keeps the bearer token between runs under "session_token", and the device token the server
// handed out under "device_token", both protected for the current user. Signing out clears the
// session only. Failures of the store are not caught here.
class SessionStore {
public:
    SessionStore(Preferences& preferences, SecretBox& secrets);

    std::optional<QString> readToken() const;
    // Throws ServiceError when the token cannot be protected or written.
    void saveToken(const QString& token);
    void clear();

    std::optional<QString> readDeviceToken() const;
    // Throws ServiceError when the token cannot be protected or written.
    void saveDeviceToken(const QString& token);

private:
    Preferences& m_preferences;
    SecretBox& m_secrets;
};

} // namespace corvena
