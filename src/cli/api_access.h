#pragma once

#include "api_token.h"

#include <QString>
#include <QtGlobal>

#include <string>

namespace corvena {

namespace http {
struct Request;
struct Response;
} // namespace http

class Clock;

// Who may use the job API: a request with the bearer token, and for a video's files also one
// with the file's signed address (for a player that cannot send the token, a browser's
// <video>): "?expires={seconds since the epoch}&signature={hex}", good until it expires.
class ApiAccess {
public:
    // How long a signed file address holds.
    static constexpr qint64 signedLinkSeconds = 6 * 3600;

    ApiAccess(ApiToken token, const Clock& clock);

    // Whether the request carries the bearer token.
    bool authorises(const http::Request& request) const;
    // The token, or a signed address of this video's files that has not expired.
    bool authorisesFiles(const http::Request& request, const QString& id) const;
    // "expires=…&signature=…" for the video's files, good for signedLinkSeconds from now.
    std::string signedQuery(const QString& id) const;

    // HMAC-SHA256 of "{id}\n{expires}" keyed with the token, in hexadecimal.
    static std::string signature(const QString& token, const QString& id, qint64 expires);
    // The 401 answer, which names the scheme and how to get the token.
    static void refuse(http::Response& response);

private:
    qint64 nowSeconds() const;

    ApiToken m_token;
    const Clock& m_clock;
};

} // namespace corvena
