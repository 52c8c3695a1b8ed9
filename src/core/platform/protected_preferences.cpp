/*
 * Encrypts values on their way into the preferences store and decrypts them on the way out,
 * keeping no copy of its own.
 */
#include "protected_preferences.h"

#include "errors.h"

namespace corvena {

// Both are held by reference and must outlive this object.
ProtectedPreferences::ProtectedPreferences(Preferences& preferences, SecretBox& box)
    : m_preferences(preferences)
    , m_box(box) {}

std::optional<QString> ProtectedPreferences::value(const QString& key) const {
    const auto stored = m_preferences.value(key);
    if (!stored)
        return std::nullopt;
    // Text without the "enc1:" prefix comes back unchanged, with no key needed.
    return m_box.reveal(*stored);
}

bool ProtectedPreferences::isUnreadable(const QString& key) const {
    const auto stored = m_preferences.value(key);
    // An absent key gives false here, while value() gives none for absent and unreadable alike.
    return stored && SecretBox::isProtected(*stored) && !m_box.reveal(*stored);
}

bool ProtectedPreferences::setValue(const QString& key, const QString& plain) {
    try {
        return m_preferences.setValue(key, m_box.protect(plain));
    } catch (const ServiceError&) {
        // Never fall back to storing the clear text.
        return false;
    }
}

bool ProtectedPreferences::remove(const QString& key) {
    // Needs no decryption, so an unreadable value can still be removed.
    return m_preferences.remove(key);
}

QString withKeyProblem(const QString& failure, SecretBox& box) {
    // Asking for the problem may load the key but never creates one.
    const QString problem = box.keyProblem();
    return problem.isEmpty() ? failure : failure + QStringLiteral(": ") + problem;
}

QString unreadableKeysText() {
    return QStringLiteral(
        "stored, but cannot be read (the key file is missing or damaged); set it again");
}

} // namespace corvena
