#pragma once

#include "account.h"

#include <QString>

#include <optional>

namespace corvena {

class Preferences;
class SecretBox;

// Keeps the bearer token between runs under "session_token", the account the server last
// confirmed for it (id, e-mail, name) under "session_account", and the device token the server
// handed out under "device_token", all protected for the current user. Signing out clears the
// session and its account only. Failures of the store are not caught here.
class SessionStore {
public:
    SessionStore(Preferences& preferences, SecretBox& secrets);

    std::optional<QString> readToken() const;
    // Throws ServiceError when the token cannot be protected or written.
    void saveToken(const QString& token);
    void clear();

    // The account of the last check the server answered, for working while it is away; none
    // when none is stored or it cannot be read.
    std::optional<Account> readAccount() const;
    // False when it could not be protected or written.
    bool saveAccount(const Account& account);

    std::optional<QString> readDeviceToken() const;
    // Throws ServiceError when the token cannot be protected or written.
    void saveDeviceToken(const QString& token);

private:
    Preferences& m_preferences;
    SecretBox& m_secrets;
};

} // namespace corvena
