#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvena {

// Protects secrets (tokens, API keys) for the current user before they reach the preferences
// store: "enc1:" + base64(nonce ‖ ciphertext) with libsodium's secretbox. The key is a 32-byte
// file, secret.key, in the XDG data folder, created on first protect with mode 0600.
class SecretBox {
public:
    // The key file of the current environment (XDG_DATA_HOME or ~/.local/share).
    SecretBox();
    explicit SecretBox(QString keyPath);

    static QString defaultKeyPath();
    const QString& keyPath() const { return m_keyPath; }

    // The protected form of a text. Throws ServiceError when no key can be made or read; a
    // damaged key file is never replaced (that would lose every value stored with it), and the
    // error names it.
    QString protect(const QString& plain);

    // The clear text of a stored value. A value without the "enc1:" prefix is an older plain
    // store and is returned as it is; one that does not decrypt (tampered, other key, no key)
    // gives none.
    std::optional<QString> reveal(const QString& stored);

    static bool isProtected(const QString& stored);

    // Why no key can be used: "the key file {path} is missing" or "… is damaged (…)"; empty when
    // the key reads.
    QString keyProblem();

    // What the box did on its own that the user should hear of (a key file others could read,
    // now 0600; a new key made while values stored with the old one were unreadable), once each.
    QStringList takeWarnings();

private:
    // Loads the key once; creates it when asked and absent.
    const QByteArray* key(bool create);

    QString m_keyPath;
    std::optional<QByteArray> m_key;
    bool m_damaged = false;
    // A protected value was asked for while there was no key.
    bool m_missedKey = false;
    QStringList m_warnings;
};

} // namespace corvena
