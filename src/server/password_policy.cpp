/*
 * Decides whether a new password may be used, running the cheap checks on length, null characters
 * and likeness to the e-mail address before the cracklib lookup. The constructor settles the
 * dictionary path and probes it once, so an unreadable dictionary fails at start-up. Later lookups
 * share that path and run one at a time under the mutex.
 */
#include "password_policy.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <stdexcept>

extern "C" {
#include <crack.h>
}

namespace corvena::server {

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// Letters and digits only, lower-cased: "Ana.Silva" and "ana_silva" are the same name.
std::string folded(std::string_view text) {
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c))
            out.push_back(char(std::tolower(c)));
    }
    return out;
}

bool closeToEmail(std::string_view password, std::string_view emailKey) {
    const auto at = emailKey.find('@');
    const std::string local = folded(emailKey.substr(0, at));
    const std::string whole = folded(emailKey);
    const std::string pw = folded(password);
    // A password of symbols alone folds to nothing, and an empty string is found in every address,
    // so it must leave here.
    if (pw.empty())
        return false;
    if (pw == whole || whole.find(pw) != std::string::npos)
        return true;
    // The local part with a few extra characters ("ana.silva2024") is no secret.
    return local.size() >= 4 && pw.find(local) != std::string::npos && pw.size() < local.size() + 6;
}

} // namespace

PasswordPolicy::PasswordPolicy(std::string dictionary)
    : m_dictionary(dictionary.empty() ? std::string(GetDefaultCracklibDict())
                                      : std::move(dictionary)) {
    char message[256] = {};
    // Only the return value matters here: zero means the dictionary could not be read. The verdict
    // on the sample password is ignored.
    if (!__DEBIAN_SPECIFIC__SafeFascistCheck("Xk4#pQ9!vR2$", m_dictionary.c_str(), message,
                                             sizeof message))
        throw std::runtime_error("the password dictionary " + m_dictionary +
                                 " cannot be read (install cracklib-runtime)");
}

std::optional<std::string> PasswordPolicy::check(std::string_view password,
                                                 std::string_view emailKey) {
    // Characters, not bytes: "ü" counts once.
    const auto length =
        std::size_t(QString::fromUtf8(password.data(), qsizetype(password.size())).toUcs4().size());
    if (length < minLength)
        return std::string("Password must be at least 8 characters.");
    if (length > maxLength)
        return std::string("Password must be at most 256 characters.");
    // Must come before the lookup, which takes a C string and would judge only the part before the
    // null.
    if (password.find('\0') != std::string_view::npos)
        return std::string("Password must not contain a null character.");
    if (closeToEmail(password, lowered(emailKey)))
        return std::string("Password is too close to your email address.");
    char message[256] = {};
    const std::string text(password);
    std::lock_guard lock(m_mutex);
    const int ok = __DEBIAN_SPECIFIC__SafeFascistCheck(text.c_str(), m_dictionary.c_str(), message,
                                                       sizeof message);
    if (!ok)
        throw std::runtime_error("the password dictionary cannot be read");
    // A successful lookup leaves the message empty for an acceptable password; cracklib's own
    // wording is replaced by a fixed sentence.
    if (message[0] != '\0')
        return std::string("This password is too common or too easy to guess. Choose another.");
    return std::nullopt;
}

} // namespace corvena::server
