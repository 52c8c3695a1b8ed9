#pragma once

#include "database.h"

#include <QString>

#include <optional>

namespace corvena::server {

struct UserRecord {
    QString id;
    QString email;
    QString emailKey;
    std::optional<QString> passwordHash;
    std::optional<QString> name;
    QString createdAt;
    bool marketingConsent = false;
    std::optional<QString> marketingSource;
    std::optional<QString> useCase;
    std::optional<QString> locale;
    std::optional<QString> country;
    bool emailVerified = false;
};

struct SessionRecord {
    UserRecord user;
    qint64 createdAt = 0;
    qint64 lastUsedAt = 0;
};

struct OAuthStateRecord {
    QString provider;
    QString verifier;
    QString browserHash;
    qint64 expiresAt = 0;
    QString status; // pending, working, ready, failed, taken
    std::optional<QString> userId;
    std::optional<QString> error;
};

enum class LinkPurpose { Verify, Reset };

// The SQL of the account server; every value is bound. Hashes of tokens and states are the
// lower-case hexadecimal SHA-256 of the text the client or the mail holds.
class AccountStore {
public:
    explicit AccountStore(Database& database)
        : m_db(database) {}

    Database& database() { return m_db; }

    std::optional<UserRecord> userByEmailKey(const QString& emailKey);
    std::optional<UserRecord> userById(const QString& id);
    // False when the e-mail key is taken.
    bool insertUser(const UserRecord& user);
    void setConsent(const QString& userId, bool consent);
    void setPasswordHash(const QString& userId, const QString& hash);
    // Replaces the hash only if it still is `from`: a rehash never undoes a new password.
    bool replacePasswordHash(const QString& userId, const QString& from, const QString& to);
    void setVerified(const QString& userId);
    // Marks an unverified account verified and removes its password; false when it already was
    // verified.
    bool settleVerificationByProvider(const QString& userId);
    void deleteUser(const QString& userId);
    // Claims the one mail allowed per address and minute; false when one went out too recently.
    bool claimMailSlot(const QString& userId, qint64 now, qint64 intervalMs);

    void insertSession(const QString& tokenHash, const QString& userId, qint64 now);
    // Only while the user's password hash is still `passwordHash`; false otherwise.
    bool insertSessionWhilePassword(const QString& tokenHash, const QString& userId,
                                    const QString& passwordHash, qint64 now);
    std::optional<SessionRecord> session(const QString& tokenHash);
    void touchSession(const QString& tokenHash, qint64 now);
    void deleteSession(const QString& tokenHash);
    void deleteSessionsExcept(const QString& userId, const QString& keptTokenHash);
    void deleteSessions(const QString& userId);

    void insertLink(const QString& tokenHash, const QString& userId, LinkPurpose purpose,
                    qint64 expiresAt);
    // The user of a link that is unused and not expired.
    std::optional<QString> linkUser(const QString& tokenHash, LinkPurpose purpose, qint64 now);
    // Marks the link used if it still is unused and valid; true only for the one caller that did.
    bool consumeLink(const QString& tokenHash, LinkPurpose purpose, qint64 now);
    void endLinks(const QString& userId, LinkPurpose purpose, qint64 now);

    // Failed sign-ins per failure key (an account with a client address or a device), kept for
    // unknown addresses too so both answer alike. `accountHash` names the account the key counts.
    std::optional<std::pair<int, qint64>> loginFailures(const QString& failureKey);
    void recordLoginFailure(const QString& failureKey, const QString& accountHash, qint64 now,
                            qint64 resetAfterMs);
    void clearLoginFailures(const QString& failureKey);
    // Every counter of the account, from any address or device.
    void clearAccountFailures(const QString& accountHash);
    // Drops the counters last touched before `before`.
    void pruneLoginFailures(qint64 before);

    void insertDevice(const QString& tokenHash, const QString& userId, qint64 now);
    // The account a device token was handed to, when it was issued after `since`.
    std::optional<QString> deviceUser(const QString& tokenHash, qint64 since);
    void pruneDevices(qint64 before);

    // False when the state is already known (a replayed start).
    bool insertOAuthState(const QString& stateHash, const OAuthStateRecord& state);
    std::optional<OAuthStateRecord> oauthState(const QString& stateHash);
    // Moves the state from one status to another; true only for the caller that did.
    bool moveOAuthState(const QString& stateHash, const QString& from, const QString& to);
    void finishOAuthState(const QString& stateHash, const QString& status,
                          const std::optional<QString>& userId,
                          const std::optional<QString>& error);
    void pruneOAuthStates(qint64 before);

private:
    std::optional<UserRecord> oneUser(QSqlQuery& query);

    Database& m_db;
};

} // namespace corvena::server
