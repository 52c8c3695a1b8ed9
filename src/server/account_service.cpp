/*
 * Implements the accounts: registration, sign-in, sessions, password change and reset, e-mail
 * verification and deletion. A password check passes a limiter per client address, a check gate
 * and a back-off before it reaches the hasher. Tokens are stored as SHA-256 hashes, so the plain
 * ones exist only in answers and mails. The database connection is given back before a password is
 * hashed, which means the account can change meanwhile; the writes that follow are therefore
 * conditional or decided inside a transaction. Reset mails go through a queue to one worker
 * thread, which finishes the queue before the destructor returns.
 */
#include "account_service.h"

#include "email_address.h"
#include "tokens.h"

#include <QDateTime>
#include <QLoggingCategory>

namespace corvena::server {

namespace {

Q_LOGGING_CATEGORY(serviceLog, "corvena.accountd")

const char* const invalidLogin = "Invalid email or password.";
const char* const notSignedIn = "Not signed in.";

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// Session, device and link tokens are stored under this hash and the failure counters are keyed by
// it, so another hash function would orphan the rows already stored.
QString hashOf(const std::string& text) {
    return q(tokens::sha256Hex(text));
}

// Over PostgreSQL the limits and the check gate live in the database, shared by every process.
Database* sharedLimits(AccountStore& store) {
    return store.database().isPostgres() ? &store.database() : nullptr;
}

// Treats blank text as absent and trims the rest: "  " gives nullopt and " video " gives "video",
// so registration stores no empty strings in optional fields.
std::optional<QString> nonEmpty(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    const QString value = q(*text).trimmed();
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

// "pt_PT", "en-US", "de_DE.UTF-8" → the two-letter region.
std::optional<QString> countryOfLocale(const std::optional<QString>& locale) {
    if (!locale)
        return std::nullopt;
    // "de_DE.UTF-8" loses what follows the dot, "en-US" becomes "en_US", and the second field is
    // the region. "pt" has no second field and "zh_Hans_CN" gives the four letters "Hans", so both
    // end as nullopt.
    QString region = locale->section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    region.replace(QLatin1Char('-'), QLatin1Char('_'));
    region = region.section(QLatin1Char('_'), 1, 1);
    // isLetter() accepts letters of every script; the bound of 127 narrows that to A to Z in
    // either case.
    if (region.size() != 2 || !region.at(0).isLetter() || !region.at(1).isLetter() ||
        region.at(0).unicode() > 127 || region.at(1).unicode() > 127)
        return std::nullopt;
    return region.toUpper();
}

// Formats the time it is given, not the current one, in UTC and to the second.
QString isoNow(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODate);
}

} // namespace

// The references must outlive the service. The worker thread enters runBackground at once, so the
// queue, its mutex and its counters must be declared before m_worker in the class. Registrations,
// resets and resends have the same allowance but separate limiters, so using up one leaves the
// others open.
AccountService::AccountService(AccountStore& store, PasswordHasher& hasher, PasswordPolicy& policy,
                               Mailer& mailer, const ServerClock& clock, QString publicUrl)
    : m_store(store)
    , m_hasher(hasher)
    , m_policy(policy)
    , m_mailer(mailer)
    , m_clock(clock)
    , m_publicUrl(std::move(publicUrl))
    , m_logins(clock, Limits::loginsPerWindow, Limits::windowMs, sharedLimits(store),
               QStringLiteral("login"))
    , m_registrations(clock, Limits::mailRequestsPerWindow, Limits::windowMs, sharedLimits(store),
                      QStringLiteral("register"))
    , m_resets(clock, Limits::mailRequestsPerWindow, Limits::windowMs, sharedLimits(store),
               QStringLiteral("reset"))
    , m_resends(clock, Limits::mailRequestsPerWindow, Limits::windowMs, sharedLimits(store),
                QStringLiteral("resend"))
    , m_passwordChecks(clock, sharedLimits(store))
    , m_worker([this] { runBackground(); }) {}

AccountService::~AccountService() {
    {
        // Set under the mutex, or the worker could test its condition, miss the change and go to
        // sleep for good. join() then waits for the work still queued, because runBackground
        // leaves its loop only once the queue is empty.
        std::lock_guard lock(m_queueMutex);
        m_stopping = true;
    }
    m_queueChanged.notify_all();
    m_worker.join();
}

ApiAnswer AccountService::error(int status, const std::string& message) {
    ApiAnswer answer;
    answer.status = status;
    answer.body["error"] = message;
    return answer;
}

// Absent optional fields are left out instead of being sent as null. The password hash and the
// e-mail key are not part of the answer.
Json AccountService::userJson(const UserRecord& user) {
    Json json = Json::object();
    json["id"] = user.id.toStdString();
    json["email"] = user.email.toStdString();
    if (user.name)
        json["name"] = user.name->toStdString();
    json["created_at"] = user.createdAt.toStdString();
    json["marketing_consent"] = user.marketingConsent;
    if (user.marketingSource)
        json["marketing_source"] = user.marketingSource->toStdString();
    if (user.useCase)
        json["use_case"] = user.useCase->toStdString();
    if (user.country)
        json["country"] = user.country->toStdString();
    json["email_verified"] = user.emailVerified;
    return json;
}

// Inserts the session without any condition, which suits registration, where the user row is
// written in the same transaction. login() cannot use it, as the password may have changed during
// its hash.
ApiAnswer AccountService::newSession(const UserRecord& user) {
    const std::string token = tokens::newToken();
    m_store.insertSession(hashOf(token), user.id, m_clock.nowMs());
    return sessionAnswer(token, user);
}

ApiAnswer AccountService::sessionAnswer(const std::string& token, const UserRecord& user) {
    ApiAnswer answer;
    answer.body["token"] = token;
    answer.body["user"] = userJson(user);
    return answer;
}

// Resolves the bearer token to its session and user, or to nullopt when it is missing, unknown or
// expired. tokenHash is optional and filled only on success; callers that must name their own
// session, to delete or to spare it, ask for it.
std::optional<SessionRecord> AccountService::authenticate(const RequestContext& context,
                                                          QString* tokenHash) {
    const auto token = tokens::readBearer(context.authorization);
    if (!token)
        return std::nullopt;
    const QString hash = hashOf(*token);
    auto session = m_store.session(hash);
    if (!session)
        return std::nullopt;
    const qint64 now = m_clock.nowMs();
    // Two limits apply: the time since the last use and the age since creation. A session in
    // constant use therefore still ends at sessionMaxMs. There is no sweep here; an expired row is
    // deleted when its token turns up.
    if (now - session->lastUsedAt > Limits::sessionIdleMs ||
        now - session->createdAt > Limits::sessionMaxMs) {
        m_store.deleteSession(hash);
        return std::nullopt;
    }
    // Idle time is kept to the minute: a write on every request would serialise SQLite.
    if (now - session->lastUsedAt > minuteMs)
        m_store.touchSession(hash, now);
    if (tokenHash)
        *tokenHash = hash;
    return session;
}

// Answers the minutes still to wait under this key, or nullopt when a check may go ahead. It only
// reads; recordFailure and clearLoginFailures change the count.
std::optional<int> AccountService::backoffMinutes(const QString& emailHash) {
    const auto failures = m_store.loginFailures(emailHash);
    if (!failures)
        return std::nullopt;
    const auto [count, last] = *failures;
    const qint64 now = m_clock.nowMs();
    // Failures older than failureResetMs no longer count, even while their row waits to be pruned.
    if (count < Limits::failuresBeforeBackoff || now - last >= Limits::failureResetMs)
        return std::nullopt;
    // One more minute for each failure from the threshold on, up to the maximum. With a threshold
    // of 5, the fifth failure costs 1 minute and the seventh 3, counted from the last failure.
    const int minutes =
        std::min(Limits::maxBackoffMinutes, count - Limits::failuresBeforeBackoff + 1);
    const qint64 until = last + minutes * minuteMs;
    if (now >= until)
        return std::nullopt;
    // Rounds up: 61 seconds left answers 2 minutes and a single millisecond answers 1, so no one
    // is told to wait 0 minutes.
    return int((until - now + minuteMs - 1) / minuteMs);
}

// The newline keeps the two parts apart; without it "ab" with "c" and "a" with "bc" would share a
// counter.
QString AccountService::failureKeyOf(const std::string& accountKey, const std::string& address) {
    return hashOf(accountKey + '\n' + address);
}

// The account's hash is stored beside the counter's key, because the key cannot be traced back to
// its account and clearAccountFailures has to find the counters of all its addresses and devices.
void AccountService::recordFailure(const QString& failureKey, const QString& accountHash) {
    const qint64 now = m_clock.nowMs();
    m_store.recordLoginFailure(failureKey, accountHash, now, Limits::failureResetMs);
    // Rows past the reset time count for nothing: at most once a minute they go, so guesses at
    // many unknown addresses leave no lasting rows.
    qint64 last = m_lastFailurePrune.load();
    // Several threads may see that a minute has passed, but the exchange succeeds for only one of
    // them. The others find the value changed and skip the pruning.
    if (now - last >= minuteMs && m_lastFailurePrune.compare_exchange_strong(last, now)) {
        m_store.pruneLoginFailures(now - Limits::failureResetMs);
        m_store.pruneDevices(now - Limits::deviceMs);
    }
}

// Answers the token's hash only when the device is on record, recent enough and belongs to this
// very user. A device of another account counts as no device at all, so the sign-in falls back to
// the shared gate.
std::optional<QString> AccountService::knownDevice(const std::optional<std::string>& deviceToken,
                                                   const std::optional<UserRecord>& user) {
    // Looked up for unknown e-mails too, so a device token tells nothing by its time.
    if (!deviceToken || !tokens::isToken(*deviceToken))
        return std::nullopt;
    const QString hash = hashOf(*deviceToken);
    const auto owner = m_store.deviceUser(hash, m_clock.nowMs() - Limits::deviceMs);
    if (!owner || !user || *owner != user->id)
        return std::nullopt;
    return hash;
}

// The order carries the protection: address limit, gate, back-off, hash, then the writes. An
// unknown address, an account without a password, a wrong password and one replaced during the
// check all answer the same 401, so the text does not tell which it was.
ApiAnswer AccountService::login(const RequestContext& context, const std::string& text) {
    const RequestBody body = RequestBody::parse(text);
    const std::string emailText = body.string("email");
    const std::string password = body.string("password");
    const auto deviceToken = body.optString("device_token");
    if (!m_logins.allow(context.clientAddress))
        return error(429, "Too many sign-in attempts. Try again in a few minutes.");

    const auto email = readEmailAddress(emailText);
    // Unknown and malformed addresses are counted and hashed like known ones.
    const std::string accountKey = email ? email->key : emailText;
    const QString accountHash = hashOf(accountKey);
    std::optional<UserRecord> user;
    if (email)
        user = m_store.userByEmailKey(q(email->key));
    // A device that signed in to this account before has a gate and a counter of its own:
    // strangers' guesses never make it wait, and its own failures lock only itself. Sign-ins
    // from anywhere else share the account's gate, their failures counted per client address,
    // so a stranger's guesses slow the stranger.
    const auto device = knownDevice(deviceToken, user);
    // The word between the newlines keeps this key apart from the account's own hash and from the
    // keys of failureKeyOf, so their counters do not mix.
    const QString deviceKey =
        device ? hashOf(accountKey + "\ndevice\n" + device->toStdString()) : QString();
    // Kept in a local variable until the function returns, past the hash and the recording of its
    // result. Otherwise parallel guesses could all read the same failure count before any of them
    // had been added to it.
    const auto claim = m_passwordChecks.claim(device ? deviceKey : accountHash);
    if (!claim)
        return error(429, "Too many sign-in attempts. Try again in a few minutes.");
    const QString failureKey = device ? deviceKey : failureKeyOf(accountKey, context.clientAddress);
    // Read only after the claim, so that the count includes the outcome of an earlier check that
    // held the same gate.
    if (const auto wait = backoffMinutes(failureKey)) {
        return error(429, "Too many failed sign-ins. Try again in " + std::to_string(*wait) +
                              (*wait == 1 ? " minute." : " minutes."));
    }
    bool ok = false;
    // The hash takes long and needs no database: its connection serves others meanwhile.
    m_store.database().giveBackConnection();
    // Without a stored hash ok stays false, whatever the dummy run yields. This also covers
    // accounts made through a browser sign-in that have not set a password.
    if (user && user->passwordHash)
        ok = m_hasher.verify(user->passwordHash->toStdString(), password);
    else
        m_hasher.verifyDummy(password);
    if (!ok) {
        recordFailure(failureKey, accountHash);
        return error(401, invalidLogin);
    }
    // Clears this key alone. Failures counted for other addresses or devices of the account keep
    // their back-off.
    m_store.clearLoginFailures(failureKey);
    // Both writes hold only while the password is still the one just checked: a reset or change
    // that landed during the hash ended every session and must stay in force.
    const std::string token = tokens::newToken();
    if (!m_store.insertSessionWhilePassword(hashOf(token), user->id, *user->passwordHash,
                                            m_clock.nowMs()))
        return error(401, invalidLogin);
    // The plain password is at hand only during a check, so a successful sign-in is the moment to
    // renew a hash that no longer fits the hasher's settings.
    if (m_hasher.needsRehash(user->passwordHash->toStdString())) {
        m_store.database().giveBackConnection();
        m_store.replacePasswordHash(user->id, *user->passwordHash, q(m_hasher.hash(password)));
    }
    ApiAnswer answer = sessionAnswer(token, *user);
    // A known device keeps the token it sent. Any other successful sign-in receives a new one,
    // which gives its next sign-in a gate and a counter of its own.
    answer.body["device_token"] = device ? *deviceToken : newDevice(user->id);
    return answer;
}

std::string AccountService::newDevice(const QString& userId) {
    const std::string token = tokens::newToken();
    m_store.insertDevice(hashOf(token), userId, m_clock.nowMs());
    return token;
}

// The checks run from cheap to costly: fields, address limit, e-mail form, password policy, a look
// for an existing account, and only then the hash.
ApiAnswer AccountService::registerAccount(const RequestContext& context, const std::string& text) {
    const RequestBody body = RequestBody::parse(text);
    const std::string emailText = body.string("email");
    const std::string password = body.string("password");
    const auto name = nonEmpty(body.optText("name", Limits::nameCharacters));
    const bool consent = body.optBool("marketing_consent").value_or(false);
    const auto source = nonEmpty(body.optText("marketing_source", Limits::choiceCharacters));
    const auto useCase = nonEmpty(body.optText("use_case", Limits::choiceCharacters));
    const auto locale = nonEmpty(body.optText("locale", Limits::localeCharacters));
    if (!m_registrations.allow(context.clientAddress))
        return error(429, "Too many new accounts from this address. Try again in a few minutes.");

    const auto email = readEmailAddress(emailText);
    if (!email)
        return error(400, "Enter a valid email address.");
    if (const auto refusal = m_policy.check(password, email->key))
        return error(400, *refusal);
    // This look spares the hash in the common case but decides nothing: two requests for one
    // address can both pass it, and insertUser below settles which one wins.
    if (m_store.userByEmailKey(q(email->key)))
        return error(409, "An account with this email already exists.");

    UserRecord user;
    user.id = QStringLiteral("u_") + q(tokens::randomHex(12));
    user.email = q(email->text);
    user.emailKey = q(email->key);
    m_store.database().giveBackConnection();
    user.passwordHash = q(m_hasher.hash(password));
    user.name = name;
    user.createdAt = isoNow(m_clock.nowMs());
    user.marketingConsent = consent;
    // A source sent without consent is dropped.
    user.marketingSource = consent ? source : std::nullopt;
    user.useCase = useCase;
    user.locale = locale;
    user.country = countryOfLocale(locale);

    ApiAnswer answer;
    bool taken = false;
    // User, session and device go into one transaction, so no account is left behind without the
    // session its owner is about to receive. The return inside leaves only the lambda; taken
    // carries the lost race out to the answer.
    m_store.database().write([&] {
        if (!m_store.insertUser(user)) {
            taken = true;
            return;
        }
        answer = newSession(user);
        answer.body["device_token"] = newDevice(user.id);
    });
    if (taken)
        return error(409, "An account with this email already exists.");
    // The account stands even when the welcome mail cannot go out; the user can resend it.
    try {
        // Claiming the slot before sending also makes a resend or a reset mail wait until
        // mailIntervalMs has passed.
        if (m_store.claimMailSlot(user.id, m_clock.nowMs(), Limits::mailIntervalMs))
            sendLinkMail(user, LinkPurpose::Verify);
    } catch (const std::exception& e) {
        qCWarning(serviceLog) << "verification mail not sent:" << e.what();
    }
    return answer;
}

ApiAnswer AccountService::me(const RequestContext& context) {
    const auto session = authenticate(context);
    if (!session)
        return error(401, notSignedIn);
    ApiAnswer answer;
    answer.body["user"] = userJson(session->user);
    return answer;
}

// The consent is the only field that can change here; a body without it leaves the account as it
// is and still answers the user. The change is repeated on the local copy, which saves reading the
// row again.
ApiAnswer AccountService::updateProfile(const RequestContext& context, const std::string& text) {
    const auto session = authenticate(context);
    if (!session)
        return error(401, notSignedIn);
    const RequestBody body = RequestBody::parse(text);
    UserRecord user = session->user;
    if (const auto consent = body.optBool("marketing_consent")) {
        m_store.setConsent(user.id, *consent);
        user.marketingConsent = *consent;
    }
    ApiAnswer answer;
    answer.body["user"] = userJson(user);
    return answer;
}

ApiAnswer AccountService::changePassword(const RequestContext& context, const std::string& text) {
    QString tokenHash;
    const auto session = authenticate(context, &tokenHash);
    if (!session)
        return error(401, notSignedIn);
    const RequestBody body = RequestBody::parse(text);
    const std::string current = body.string("current");
    const std::string replacement = body.string("new");
    const UserRecord& user = session->user;
    // An account made through a browser sign-in has no password yet; it sets its first one.
    // A wrong current password counts like a failed sign-in, behind the same gate: a stolen
    // session is no way around the back-off.
    std::optional<CheckGate::Claim> claim;
    // Skipping this block for an account without a password means that the session alone is enough
    // to set the first one.
    if (user.passwordHash) {
        if (!m_logins.allow(context.clientAddress))
            return error(429, "Too many attempts. Try again in a few minutes.");
        const std::string accountKey = user.emailKey.toStdString();
        auto claimed = m_passwordChecks.claim(hashOf(accountKey));
        if (!claimed)
            return error(429, "Too many attempts. Try again in a few minutes.");
        // Moved to the variable outside the block so that the gate stays held until the function
        // returns, not just until the old password has been checked.
        claim.emplace(std::move(*claimed));
        // The same key that login() uses for a sign-in without a known device, so wrong guesses
        // made here and there add up.
        const QString failureKey = failureKeyOf(accountKey, context.clientAddress);
        if (const auto wait = backoffMinutes(failureKey))
            return error(429, "Too many failed attempts. Try again in " + std::to_string(*wait) +
                                  (*wait == 1 ? " minute." : " minutes."));
        m_store.database().giveBackConnection();
        // 403 rather than 401: the session is still good, only the password given is wrong.
        if (!m_hasher.verify(user.passwordHash->toStdString(), current)) {
            recordFailure(failureKey, hashOf(accountKey));
            return error(403, "Current password is incorrect.");
        }
        m_store.clearLoginFailures(failureKey);
    }
    if (const auto refusal = m_policy.check(replacement, user.emailKey.toStdString()))
        return error(400, *refusal);
    m_store.database().giveBackConnection();
    const QString hash = q(m_hasher.hash(replacement));
    const qint64 now = m_clock.nowMs();
    // The new password, the end of the other sessions and the end of open reset links take effect
    // together. tokenHash spares the session that made the request, so the user stays signed in
    // where the change was made.
    m_store.database().write([&] {
        m_store.setPasswordHash(user.id, hash);
        m_store.deleteSessionsExcept(user.id, tokenHash);
        m_store.endLinks(user.id, LinkPurpose::Reset, now);
    });
    return ApiAnswer{};
}

ApiAnswer AccountService::resendVerification(const RequestContext& context) {
    const auto session = authenticate(context);
    if (!session)
        return error(401, notSignedIn);
    if (session->user.emailVerified)
        return error(409, "Your email is already verified.");
    if (!m_resends.allow(context.clientAddress))
        return error(429, "Too many requests from this address. Try again in a few minutes.");
    // The limiter above counts by client address, the slot by account. Requests spread over many
    // addresses therefore still bring one mailbox no more than one mail per interval.
    if (!m_store.claimMailSlot(session->user.id, m_clock.nowMs(), Limits::mailIntervalMs))
        return error(429, "An email was sent less than a minute ago. Try again shortly.");
    try {
        // Sent before answering, unlike a reset mail: the caller is signed in, so there is nothing
        // to hide and a failure can be reported.
        sendLinkMail(session->user, LinkPurpose::Verify);
    } catch (const std::exception& e) {
        qCWarning(serviceLog) << "verification mail not sent:" << e.what();
        return error(503, "The email could not be sent. Try again later.");
    }
    return ApiAnswer{};
}

// Succeeds without a valid session too, since the caller ends up signed out either way.
ApiAnswer AccountService::logout(const RequestContext& context) {
    QString tokenHash;
    if (authenticate(context, &tokenHash))
        m_store.deleteSession(tokenHash);
    return ApiAnswer{};
}

ApiAnswer AccountService::deleteAccount(const RequestContext& context) {
    const auto session = authenticate(context);
    if (!session)
        return error(401, notSignedIn);
    m_store.deleteUser(session->user.id);
    // The counters are keyed by the address's hash and not by the user's id, so they are cleared
    // separately. Left in place, they would make a new account with the same address wait for the
    // old one's failures.
    m_store.clearAccountFailures(hashOf(session->user.emailKey.toStdString()));
    return ApiAnswer{};
}

ApiAnswer AccountService::forgotPassword(const RequestContext& context, const std::string& text) {
    const RequestBody body = RequestBody::parse(text);
    const std::string emailText = body.string("email");
    if (!m_resets.allow(context.clientAddress))
        return error(429, "Too many requests from this address. Try again in a few minutes.");
    const auto email = readEmailAddress(emailText);
    // The answer is the same for every address and leaves before any mail work, so neither its
    // body nor its time tells whether the address has an account.
    if (email) {
        const QString key = q(email->key);
        // The key is captured by value, as the work runs on the worker thread after this call has
        // returned. The account is looked up only then, so one deleted in between gets no mail.
        queue([this, key] {
            const auto user = m_store.userByEmailKey(key);
            if (user && m_store.claimMailSlot(user->id, m_clock.nowMs(), Limits::mailIntervalMs))
                sendLinkMail(*user, LinkPurpose::Reset);
        });
    }
    ApiAnswer answer;
    answer.body["ok"] = true;
    return answer;
}

// Callers claim the account's mail slot first; this method does not check it. Exceptions from the
// mailer pass through: registerAccount and resendVerification catch them themselves, and for reset
// mails the worker loop does.
void AccountService::sendLinkMail(const UserRecord& user, LinkPurpose purpose) {
    const std::string token = tokens::newToken();
    const qint64 now = m_clock.nowMs();
    const bool verify = purpose == LinkPurpose::Verify;
    // Stored before the mail goes out, so that the link is on record by the time anyone can open
    // it.
    m_store.insertLink(hashOf(token), user.id, purpose,
                       now + (verify ? Limits::verifyLinkMs : Limits::resetLinkMs));
    // Both paths and the parameter's name must match the GET routes in AccountServer::routes(), or
    // links already mailed lead nowhere.
    const QString link =
        m_publicUrl +
        (verify ? QStringLiteral("/auth/verify?token=") : QStringLiteral("/auth/reset?token=")) +
        q(token);
    MailMessage mail;
    mail.to = user.email;
    if (verify) {
        mail.subject = QStringLiteral("Confirm your email for Corvena Studio");
        mail.body = QStringLiteral("Welcome to Corvena Studio.\n\n"
                                   "Confirm your email address by opening this link within 24 "
                                   "hours:\n\n%1\n\n"
                                   "If you did not create an account, ignore this mail.\n")
                        .arg(link);
    } else {
        mail.subject = QStringLiteral("Reset your Corvena Studio password");
        mail.body = QStringLiteral("Someone asked to reset the password of your Corvena Studio "
                                   "account.\n\nChoose a new password within an hour:\n\n%1\n\n"
                                   "If it was not you, ignore this mail; your password stays as "
                                   "it is.\n")
                        .arg(link);
    }
    // A sendmail program may take seconds and needs no database: the connection serves others.
    m_store.database().giveBackConnection();
    m_mailer.send(mail);
}

// Answers whether the address is now verified, and the sentence the page shows.
std::pair<bool, std::string> AccountService::verifyEmail(const std::string& token) {
    if (!tokens::isToken(token))
        return {false, "This link is not valid."};
    const QString hash = hashOf(token);
    const qint64 now = m_clock.nowMs();
    bool done = false;
    m_store.database().write([&] {
        const auto userId = m_store.linkUser(hash, LinkPurpose::Verify, now);
        // linkUser names the account, consumeLink tells whether the link was still open. When two
        // requests bring the same link, only the one that consumes it goes on to setVerified.
        if (!userId || !m_store.consumeLink(hash, LinkPurpose::Verify, now))
            return;
        m_store.setVerified(*userId);
        done = true;
    });
    if (!done)
        return {false, "This link has expired or was already used."};
    return {true, "Your email address is verified. You can return to Corvena Studio."};
}

// The answer may be out of date by the time the form is sent, so resetPassword tests the link
// again.
bool AccountService::resetLinkValid(const std::string& token) {
    return tokens::isToken(token) &&
           m_store.linkUser(hashOf(token), LinkPurpose::Reset, m_clock.nowMs()).has_value();
}

// nullopt means the password was changed. Otherwise the text is the reason, and linkGone tells
// whether the user needs a new mail or can try another password with the same link.
std::optional<std::string> AccountService::resetPassword(const std::string& token,
                                                         const std::string& password,
                                                         bool& linkGone) {
    linkGone = false;
    const auto gone = [&] {
        linkGone = true;
        return std::string("This link has expired or was already used.");
    };
    if (!tokens::isToken(token))
        return gone();
    const QString hash = hashOf(token);
    const auto userId = m_store.linkUser(hash, LinkPurpose::Reset, m_clock.nowMs());
    const auto user = userId ? m_store.userById(*userId) : std::nullopt;
    if (!user)
        return gone();
    // Checked before the link is consumed, so a refused password does not cost the user the link.
    if (const auto refusal = m_policy.check(password, user->emailKey.toStdString()))
        return refusal;
    // Hashed outside the transaction: the database lock is never held for a hash.
    m_store.database().giveBackConnection();
    const QString passwordHash = q(m_hasher.hash(password));
    bool done = false;
    m_store.database().write([&] {
        // The clock is read again because the hash took time, and the link may have expired
        // meanwhile.
        const qint64 now = m_clock.nowMs();
        // Of two forms sent with one link, the second finds it consumed and changes nothing.
        if (!m_store.consumeLink(hash, LinkPurpose::Reset, now))
            return;
        m_store.setPasswordHash(user->id, passwordHash);
        // Every session ends, unlike in changePassword: the request arrives with a mailed token,
        // so there is no session of its own to spare.
        m_store.deleteSessions(user->id);
        m_store.endLinks(user->id, LinkPurpose::Reset, now);
        done = true;
    });
    if (!done)
        return gone();
    // The mail proved the owner: no address or device of theirs waits any longer.
    m_store.clearAccountFailures(hashOf(user->emailKey.toStdString()));
    return std::nullopt;
}

// Finds or creates the account for an address that a sign-in provider has verified. Callers must
// pass no other address, because the account is marked verified and handed over without a password
// check.
UserRecord AccountService::accountForVerifiedEmail(const std::string& emailText,
                                                   const std::optional<QString>& name) {
    const auto email = readEmailAddress(emailText);
    if (!email)
        throw std::runtime_error("the provider gave no usable email address");
    // The second round covers a lost race: another request inserted the account after the look-up,
    // or it was deleted while being settled. If that round fails as well, the method throws
    // instead of looping on.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (auto user = m_store.userByEmailKey(q(email->key))) {
            // The provider vouches for the address, so a pending verification is settled. Whoever
            // registered it unverified never proved they own it: their password, sessions and
            // mail links end here, or they would share the owner's account.
            if (!user->emailVerified) {
                m_store.database().write([&] {
                    // False means the clean-up below has been done already; repeating it would end
                    // sessions the owner has opened since.
                    if (!m_store.settleVerificationByProvider(user->id))
                        return; // settled meanwhile by another request
                    m_store.deleteSessions(user->id);
                    const qint64 now = m_clock.nowMs();
                    m_store.endLinks(user->id, LinkPurpose::Verify, now);
                    m_store.endLinks(user->id, LinkPurpose::Reset, now);
                });
                // Read again because the copy in hand predates the settling: it still says
                // unverified and may hold the password that was just ended.
                user = m_store.userById(user->id);
                if (!user)
                    continue; // deleted meanwhile: make a new one
            }
            return *user;
        }
        UserRecord user;
        user.id = QStringLiteral("u_") + q(tokens::randomHex(12));
        user.email = q(email->text);
        user.emailKey = q(email->key);
        user.name =
            name && !name->trimmed().isEmpty() ? std::optional(name->trimmed()) : std::nullopt;
        user.createdAt = isoNow(m_clock.nowMs());
        user.emailVerified = true;
        if (m_store.insertUser(user))
            return user;
        // Another request created it meanwhile: read that one.
    }
    throw std::runtime_error("the account could not be created");
}

// Drops work once 10,000 pieces are waiting and does not tell the caller.
void AccountService::queue(std::function<void()> work) {
    {
        std::lock_guard lock(m_queueMutex);
        // Bounded: a flood of reset requests drops mails rather than memory.
        if (m_queue.size() >= 10000)
            return;
        m_queue.push_back(std::move(work));
    }
    // The worker and drainBackground wait on the same condition variable, so waking just one could
    // reach the one that has nothing to do.
    m_queueChanged.notify_all();
}

void AccountService::drainBackground() {
    std::unique_lock lock(m_queueMutex);
    // An empty queue alone is not enough: the piece being run has left the queue already and shows
    // only in m_running.
    m_queueChanged.wait(lock, [this] { return m_queue.empty() && m_running == 0; });
}

void AccountService::runBackground() {
    std::unique_lock lock(m_queueMutex);
    while (true) {
        m_queueChanged.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        // Tests the queue and not m_stopping, so work queued before the stop is still run.
        if (m_queue.empty())
            return;
        auto work = std::move(m_queue.front());
        m_queue.pop_front();
        // Counted before the lock is released, so there is no moment at which the queue looks
        // empty and nothing seems to run while this piece is still to do.
        ++m_running;
        // Requests can go on queueing while a mail takes its seconds.
        lock.unlock();
        // An exception that left the thread's function would end the process through
        // std::terminate; caught here, it costs this one mail.
        try {
            // A pooled connection, given back after each piece of work.
            Database::Lease lease(m_store.database());
            work();
        } catch (const std::exception& e) {
            qCWarning(serviceLog) << "reset mail not sent:" << e.what();
        }
        lock.lock();
        --m_running;
        // Wakes drainBackground, whose condition may have become true with the count just lowered.
        m_queueChanged.notify_all();
    }
}

} // namespace corvena::server
