/*
 * Keeps accounts, sessions, mail links, login failures, devices and browser sign-in states in SQL
 * tables. Nothing here reads a clock or makes a hash: callers pass both in, and expiry is a
 * comparison of stored times with theirs. Where two requests could race, the condition mostly sits
 * inside the write itself, and the affected row count tells the caller whether it won. User rows
 * pass through one shared column list and one reader, which have to stay in step.
 */
#include "account_store.h"

#include <QSqlRecord>

namespace corvena::server {

namespace {

// The order is a contract with readUser, which reads positions 0 to 11, and with session, which
// appends its own columns at 12 and 13. The table prefix is needed because the join in session has
// a created_at on both sides.
const QString userColumns = QStringLiteral(
    "users.id, users.email, users.email_key, users.password_hash, users.name, users.created_at, "
    "users.marketing_consent, users.marketing_source, users.use_case, users.locale, "
    "users.country, users.email_verified");

// Keeps SQL NULL apart from an empty string, which toString alone would blur.
std::optional<QString> optText(const QVariant& value) {
    if (value.isNull())
        return std::nullopt;
    return value.toString();
}

// The reverse of optText. The null variant still carries the string type, so the binding stays a
// text one.
QVariant nullable(const std::optional<QString>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType(QMetaType::QString));
}

// These texts are stored in mail_links, so changing one would stop links already sent from
// matching. A further purpose would fall into "reset" until it gets its own text.
QString purposeText(LinkPurpose purpose) {
    return purpose == LinkPurpose::Verify ? QStringLiteral("verify") : QStringLiteral("reset");
}

// Reads by position from the current row, so next() must have succeeded before.
UserRecord readUser(const QSqlQuery& query) {
    UserRecord user;
    user.id = query.value(0).toString();
    user.email = query.value(1).toString();
    user.emailKey = query.value(2).toString();
    user.passwordHash = optText(query.value(3));
    user.name = optText(query.value(4));
    user.createdAt = query.value(5).toString();
    user.marketingConsent = query.value(6).toInt() != 0;
    user.marketingSource = optText(query.value(7));
    user.useCase = optText(query.value(8));
    user.locale = optText(query.value(9));
    user.country = optText(query.value(10));
    user.emailVerified = query.value(11).toInt() != 0;
    return user;
}

} // namespace

std::optional<UserRecord> AccountStore::oneUser(QSqlQuery& query) {
    if (!query.next())
        return std::nullopt;
    return readUser(query);
}

// The key is compared as passed; the caller must build it the same way as the one given to
// insertUser.
std::optional<UserRecord> AccountStore::userByEmailKey(const QString& emailKey) {
    const auto query = m_db.run(
        QStringLiteral("SELECT %1 FROM users WHERE email_key = ?").arg(userColumns), {emailKey});
    return oneUser(*query);
}

std::optional<UserRecord> AccountStore::userById(const QString& id) {
    const auto query =
        m_db.run(QStringLiteral("SELECT %1 FROM users WHERE id = ?").arg(userColumns), {id});
    return oneUser(*query);
}

// A taken email_key leads to zero affected rows instead of an error, so of two simultaneous
// registrations for one key one gets true and the other false. The conflict clause covers that
// column alone.
bool AccountStore::insertUser(const UserRecord& user) {
    const auto query = m_db.run(
        QStringLiteral("INSERT INTO users (id, email, email_key, password_hash, name, created_at, "
                       "marketing_consent, marketing_source, use_case, locale, country, "
                       "email_verified) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                       "ON CONFLICT (email_key) DO NOTHING"),
        {user.id, user.email, user.emailKey, nullable(user.passwordHash), nullable(user.name),
         user.createdAt, user.marketingConsent ? 1 : 0, nullable(user.marketingSource),
         nullable(user.useCase), nullable(user.locale), nullable(user.country),
         user.emailVerified ? 1 : 0});
    return query->numRowsAffected() == 1;
}

void AccountStore::setConsent(const QString& userId, bool consent) {
    m_db.run(QStringLiteral("UPDATE users SET marketing_consent = ? WHERE id = ?"),
             {consent ? 1 : 0, userId});
}

// Overwrites whatever hash is stored and leaves the sessions alone; ending them is a separate
// call.
void AccountStore::setPasswordHash(const QString& userId, const QString& hash) {
    m_db.run(QStringLiteral("UPDATE users SET password_hash = ? WHERE id = ?"), {hash, userId});
}

// Swaps the hash only while it is still the one the caller saw. If the caller read A and another
// request has since stored C, no row matches, C stays and the answer is false. A NULL hash matches
// no value of from.
bool AccountStore::replacePasswordHash(const QString& userId, const QString& from,
                                       const QString& to) {
    const auto query = m_db.run(
        QStringLiteral("UPDATE users SET password_hash = ? WHERE id = ? AND password_hash = ?"),
        {to, userId, from});
    return query->numRowsAffected() == 1;
}

void AccountStore::setVerified(const QString& userId) {
    m_db.run(QStringLiteral("UPDATE users SET email_verified = 1 WHERE id = ?"), {userId});
}

// Verifying and dropping the password happen in one statement, so a password set before the
// address was proven does not outlive the proof. An account that is already verified keeps its
// password and gives false, as does an unknown id.
bool AccountStore::settleVerificationByProvider(const QString& userId) {
    const auto query =
        m_db.run(QStringLiteral("UPDATE users SET email_verified = 1, password_hash = "
                                "NULL WHERE id = ? AND email_verified = 0"),
                 {userId});
    return query->numRowsAffected() == 1;
}

void AccountStore::deleteUser(const QString& userId) {
    // The foreign keys cascade too; the explicit deletes keep that true without them.
    m_db.write([&] {
        // Rows that refer to the user go first; a foreign key without cascade would refuse to
        // delete the user before them.
        m_db.run(QStringLiteral("DELETE FROM sessions WHERE user_id = ?"), {userId});
        m_db.run(QStringLiteral("DELETE FROM mail_links WHERE user_id = ?"), {userId});
        m_db.run(QStringLiteral("DELETE FROM oauth_states WHERE user_id = ?"), {userId});
        m_db.run(QStringLiteral("DELETE FROM users WHERE id = ?"), {userId});
    });
}

// Checks and stamps in one statement, so parallel requests cannot both get the slot. With an
// interval of 60000 and a last mail at 100000, a call at 159999 compares with 99999 and fails,
// while one at 160000 succeeds. NULL means no mail yet and passes. The slot is spent on claiming,
// even if sending fails later.
bool AccountStore::claimMailSlot(const QString& userId, qint64 now, qint64 intervalMs) {
    const auto query = m_db.run(QStringLiteral("UPDATE users SET last_mail_at = ? WHERE id = ? AND "
                                               "(last_mail_at IS NULL OR last_mail_at <= ?)"),
                                {now, userId, now - intervalMs});
    return query->numRowsAffected() == 1;
}

void AccountStore::insertSession(const QString& tokenHash, const QString& userId, qint64 now) {
    m_db.run(QStringLiteral("INSERT INTO sessions (token_hash, user_id, created_at, last_used_at) "
                            "VALUES (?, ?, ?, ?)"),
             {tokenHash, userId, now, now});
}

// False means nothing was inserted, because the user is gone or the hash is no longer the one the
// caller checked.
bool AccountStore::insertSessionWhilePassword(const QString& tokenHash, const QString& userId,
                                              const QString& passwordHash, qint64 now) {
    // One statement, so no password change can fall between the check and the insert. The casts
    // give PostgreSQL the types of values it cannot infer from a SELECT list.
    const auto query = m_db.run(
        QStringLiteral("INSERT INTO sessions (token_hash, user_id, created_at, last_used_at) "
                       "SELECT CAST(? AS TEXT), id, CAST(? AS BIGINT), CAST(? AS BIGINT) FROM "
                       "users WHERE id = ? AND password_hash = ?"),
        {tokenHash, now, now, userId, passwordHash});
    return query->numRowsAffected() == 1;
}

// Applies no age limit; it hands out both times for the caller to judge. The inner join makes a
// session without its user row read as none.
std::optional<SessionRecord> AccountStore::session(const QString& tokenHash) {
    const auto query = m_db.run(
        QStringLiteral("SELECT %1, sessions.created_at, sessions.last_used_at FROM sessions "
                       "JOIN users ON users.id = sessions.user_id WHERE sessions.token_hash = ?")
            .arg(userColumns),
        {tokenHash});
    if (!query->next())
        return std::nullopt;
    SessionRecord record;
    record.user = readUser(*query);
    record.createdAt = query->value(12).toLongLong();
    record.lastUsedAt = query->value(13).toLongLong();
    return record;
}

// Leaves created_at alone, so the total age of a session can still be measured. A session deleted
// in the meantime is not brought back.
void AccountStore::touchSession(const QString& tokenHash, qint64 now) {
    m_db.run(QStringLiteral("UPDATE sessions SET last_used_at = ? WHERE token_hash = ?"),
             {now, tokenHash});
}

void AccountStore::deleteSession(const QString& tokenHash) {
    m_db.run(QStringLiteral("DELETE FROM sessions WHERE token_hash = ?"), {tokenHash});
}

// If the kept hash matches no session of the user, all of them go.
void AccountStore::deleteSessionsExcept(const QString& userId, const QString& keptTokenHash) {
    m_db.run(QStringLiteral("DELETE FROM sessions WHERE user_id = ? AND token_hash <> ?"),
             {userId, keptTokenHash});
}

void AccountStore::deleteSessions(const QString& userId) {
    m_db.run(QStringLiteral("DELETE FROM sessions WHERE user_id = ?"), {userId});
}

void AccountStore::insertLink(const QString& tokenHash, const QString& userId, LinkPurpose purpose,
                              qint64 expiresAt) {
    m_db.run(QStringLiteral("INSERT INTO mail_links (token_hash, user_id, purpose, expires_at) "
                            "VALUES (?, ?, ?, ?)"),
             {tokenHash, userId, purposeText(purpose), expiresAt});
}

// Looks without using the link up, so it can serve to show a page first. The expiry is exclusive:
// a link expiring at 5000 works at 4999 but not at 5000.
std::optional<QString> AccountStore::linkUser(const QString& tokenHash, LinkPurpose purpose,
                                              qint64 now) {
    const auto query =
        m_db.run(QStringLiteral("SELECT user_id FROM mail_links WHERE token_hash = ? "
                                "AND purpose = ? AND used_at IS NULL AND "
                                "expires_at > ?"),
                 {tokenHash, purposeText(purpose), now});
    if (!query->next())
        return std::nullopt;
    return query->value(0).toString();
}

// Repeats the conditions of linkUser inside the write, so only one of two simultaneous uses gets
// true. Ask linkUser for the user first, as it no longer finds a used link.
bool AccountStore::consumeLink(const QString& tokenHash, LinkPurpose purpose, qint64 now) {
    const auto query = m_db.run(QStringLiteral("UPDATE mail_links SET used_at = ? WHERE "
                                               "token_hash = ? AND purpose = ? AND used_at IS NULL "
                                               "AND expires_at > ?"),
                                {now, tokenHash, purposeText(purpose), now});
    return query->numRowsAffected() == 1;
}

// Marks the links as used instead of deleting them. A consumeLink on one of them afterwards fails,
// so consume first.
void AccountStore::endLinks(const QString& userId, LinkPurpose purpose, qint64 now) {
    m_db.run(QStringLiteral("UPDATE mail_links SET used_at = ? WHERE user_id = ? AND purpose = ? "
                            "AND used_at IS NULL"),
             {now, userId, purposeText(purpose)});
}

// Takes the same key as recordLoginFailure. The count is returned as stored, even if the reset
// time has passed, since only the next failure restarts it.
std::optional<std::pair<int, qint64>> AccountStore::loginFailures(const QString& emailHash) {
    const auto query = m_db.run(
        QStringLiteral("SELECT failures, last_failed_at FROM login_failures WHERE email_hash = ?"),
        {emailHash});
    if (!query->next())
        return std::nullopt;
    return std::make_pair(query->value(0).toInt(), query->value(1).toLongLong());
}

// The reset time runs from the latest failure, not the first. With a reset of 1000 and a last
// failure at 5000, one at 5900 compares with 4900 and adds one, while one at 6000 starts again at
// 1.
void AccountStore::recordLoginFailure(const QString& failureKey, const QString& accountHash,
                                      qint64 now, qint64 resetAfterMs) {
    // One statement, so concurrent failures all count.
    m_db.run(QStringLiteral("INSERT INTO login_failures (email_hash, account_hash, failures, "
                            "last_failed_at) VALUES (?, ?, 1, ?) ON CONFLICT (email_hash) DO "
                            "UPDATE SET failures = CASE WHEN login_failures.last_failed_at <= ? "
                            "THEN 1 ELSE login_failures.failures + 1 END, last_failed_at = ?, "
                            "account_hash = excluded.account_hash"),
             {failureKey, accountHash, now, now - resetAfterMs, now});
}

// One account can have several counters under different failure keys; this removes them all,
// clearLoginFailures just one.
void AccountStore::clearAccountFailures(const QString& accountHash) {
    m_db.run(QStringLiteral("DELETE FROM login_failures WHERE account_hash = ?"), {accountHash});
}

// A repeated hash silently keeps the first row with its user and time.
void AccountStore::insertDevice(const QString& tokenHash, const QString& userId, qint64 now) {
    m_db.run(
        QStringLiteral("INSERT INTO devices (token_hash, user_id, created_at) VALUES (?, ?, ?) "
                       "ON CONFLICT (token_hash) DO NOTHING"),
        {tokenHash, userId, now});
}

// Tells whom the token was handed to; the caller still has to compare that with the account
// signing in.
std::optional<QString> AccountStore::deviceUser(const QString& tokenHash, qint64 since) {
    const auto query = m_db.run(
        QStringLiteral("SELECT user_id FROM devices WHERE token_hash = ? AND created_at > ?"),
        {tokenHash, since});
    if (!query->next())
        return std::nullopt;
    return query->value(0).toString();
}

// A bound later than the one given to deviceUser would remove devices that still count as known.
void AccountStore::pruneDevices(qint64 before) {
    m_db.run(QStringLiteral("DELETE FROM devices WHERE created_at < ?"), {before});
}

void AccountStore::clearLoginFailures(const QString& emailHash) {
    m_db.run(QStringLiteral("DELETE FROM login_failures WHERE email_hash = ?"), {emailHash});
}

void AccountStore::pruneLoginFailures(qint64 before) {
    m_db.run(QStringLiteral("DELETE FROM login_failures WHERE last_failed_at < ?"), {before});
}

// False if the hash is already present; the existing row stays as it was.
bool AccountStore::insertOAuthState(const QString& stateHash, const OAuthStateRecord& state) {
    const auto query = m_db.run(
        QStringLiteral("INSERT INTO oauth_states (state_hash, provider, verifier, browser_hash, "
                       "expires_at, status, user_id, error) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
                       "ON CONFLICT (state_hash) DO NOTHING"),
        {stateHash, state.provider, state.verifier, state.browserHash, state.expiresAt,
         state.status, nullable(state.userId), nullable(state.error)});
    return query->numRowsAffected() == 1;
}

// Returns the row whatever its expiry and status, so both are for the caller to check.
std::optional<OAuthStateRecord> AccountStore::oauthState(const QString& stateHash) {
    const auto query = m_db.run(QStringLiteral("SELECT provider, verifier, browser_hash, "
                                               "expires_at, status, user_id, error FROM "
                                               "oauth_states WHERE state_hash = ?"),
                                {stateHash});
    if (!query->next())
        return std::nullopt;
    OAuthStateRecord state;
    state.provider = query->value(0).toString();
    state.verifier = query->value(1).toString();
    state.browserHash = query->value(2).toString();
    state.expiresAt = query->value(3).toLongLong();
    state.status = query->value(4).toString();
    state.userId = optText(query->value(5));
    state.error = optText(query->value(6));
    return state;
}

// Lets one request win a step: once the status has left from, a second identical call matches
// nothing and gets false. Expiry is not looked at.
bool AccountStore::moveOAuthState(const QString& stateHash, const QString& from,
                                  const QString& to) {
    const auto query = m_db.run(
        QStringLiteral("UPDATE oauth_states SET status = ? WHERE state_hash = ? AND status = ?"),
        {to, stateHash, from});
    return query->numRowsAffected() == 1;
}

// Writes without checking the current status, and an absent user or error overwrites an earlier
// value with NULL.
void AccountStore::finishOAuthState(const QString& stateHash, const QString& status,
                                    const std::optional<QString>& userId,
                                    const std::optional<QString>& error) {
    m_db.run(QStringLiteral(
                 "UPDATE oauth_states SET status = ?, user_id = ?, error = ? WHERE state_hash = ?"),
             {status, nullable(userId), nullable(error), stateHash});
}

// Goes by expiry alone, so finished states are removed as well.
void AccountStore::pruneOAuthStates(qint64 before) {
    m_db.run(QStringLiteral("DELETE FROM oauth_states WHERE expires_at < ?"), {before});
}

} // namespace corvena::server
