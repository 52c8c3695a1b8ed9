/*
 * Decides who may use the job API or fetch one video's files, and issues the signed query for the
 * latter. signedQuery and authorisesFiles both go through signature, so a link holds while token,
 * id and expiry stay the same. No issued link is stored: its validity follows from the clock and
 * the HMAC, and a changed token voids earlier links.
 */
#include "api_access.h"

#include "api_answers.h"
#include "http/http_message.h"
#include "platform/clock.h"

#include <QMessageAuthenticationCode>

#include <algorithm>

namespace corvena {

namespace {

// Compared in constant time; only the length is told apart.
bool sameText(std::string_view a, std::string_view b) {
    // Starts at 1 for unequal lengths: "abc" against "abcd" gives only zero XORs over the shared
    // part, yet must not match.
    unsigned difference = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        difference |= unsigned(static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
    return difference == 0;
}

} // namespace

ApiAccess::ApiAccess(ApiToken token, const Clock& clock)
    : m_token(std::move(token))
    , m_clock(clock) {}

qint64 ApiAccess::nowSeconds() const {
    return m_clock.nowMicros() / 1'000'000;
}

bool ApiAccess::authorises(const http::Request& request) const {
    return m_token.authorises(request.header("Authorization"));
}

bool ApiAccess::authorisesFiles(const http::Request& request, const QString& id) const {
    const std::string given = request.param("signature");
    if (!given.empty()) {
        bool number = false;
        const qint64 expires = QString::fromStdString(request.param("expires")).toLongLong(&number);
        // The signature is recomputed from the parsed expiry, so an altered one no longer matches.
        // The expiry second itself still counts as good.
        if (number && expires >= nowSeconds() &&
            sameText(given, signature(m_token.text(), id, expires)))
            return true;
    }
    // A missing, expired or wrong signature is no refusal yet; the bearer token may still admit
    // the request.
    return authorises(request);
}

std::string ApiAccess::signedQuery(const QString& id) const {
    const qint64 expires = nowSeconds() + signedLinkSeconds;
    return "expires=" + std::to_string(expires) +
           "&signature=" + signature(m_token.text(), id, expires);
}

std::string ApiAccess::signature(const QString& token, const QString& id, qint64 expires) {
    // The newline keeps id and expiry apart; without it "v1" with 23 and "v12" with 3 would sign
    // the same text.
    return QMessageAuthenticationCode::hash(
               (id + QLatin1Char('\n') + QString::number(expires)).toUtf8(), token.toUtf8(),
               QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

void ApiAccess::refuse(http::Response& response) {
    ApiAnswers::error(response, ApiError::Unauthorized,
                      QStringLiteral("A bearer token is needed: Authorization: Bearer TOKEN "
                                     "(corvena serve --print-token prints it)."));
    response.setHeader("WWW-Authenticate", "Bearer realm=\"corvena\"");
}

} // namespace corvena
