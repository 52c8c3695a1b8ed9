#pragma once

#include "preferences.h"
#include "secret_box.h"

namespace corvena {

// Secrets in the preferences store: written protected by the SecretBox, read back in clear.
class ProtectedPreferences {
public:
    ProtectedPreferences(Preferences& preferences, SecretBox& box);

    // None when the key is absent or its value cannot be decrypted.
    std::optional<QString> value(const QString& key) const;
    // True when a protected value is stored under the key but cannot be decrypted (the key file is
    // missing or damaged, or the value was tampered with).
    bool isUnreadable(const QString& key) const;
    // False when the value could not be protected or the store not written.
    bool setValue(const QString& key, const QString& plain);
    bool remove(const QString& key);

private:
    Preferences& m_preferences;
    SecretBox& m_box;
};

// How stored keys that cannot be read are described to the user, after what they are.
QString unreadableKeysText();

// The failure, followed by the key file's problem when there is one.
QString withKeyProblem(const QString& failure, SecretBox& box);

} // namespace corvena
