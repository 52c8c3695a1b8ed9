#pragma once

#include "json/json_fields.h"

#include <QString>

#include <optional>

namespace corvena {

// The signed-in account as the account server describes it.
struct Account {
    QString id;
    QString email;
    std::optional<QString> name;
    std::optional<QString> createdAt;
    bool marketingConsent = false;
    std::optional<QString> marketingSource;
    std::optional<QString> useCase;
    std::optional<QString> country;
    bool emailVerified = false;

    // Throws DecodeError when "id" or "email" is missing or any text member has another kind.
    // The two flags are true only for the JSON value true.
    static Account fromJson(const Json& user);

    bool operator==(const Account&) const = default;
};

struct Session {
    QString token;
    Account user;
    // Names this device to the server at the next sign-ins, so a stranger's guesses at the
    // password never keep it waiting; kept after sign-out.
    std::optional<QString> deviceToken;
};

} // namespace corvena
