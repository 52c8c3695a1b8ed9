#pragma once

#include "errors.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QNetworkAccessManager>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <utility>

namespace corvena {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

struct HttpRequest {
    // JSON answers are kilobytes; a body past the cap is cut off and the exchange fails.
    static constexpr qint64 defaultMaxBodyBytes = 8 * 1024 * 1024;

    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    // The request carries a token, password or key. Such a request follows a redirect only within
    // its own origin (scheme, host and port), so nothing is re-sent to another host or in clear;
    // any other redirect fails with NetworkError. Other requests follow redirects that are no
    // less safe (never https to http).
    bool credentials = false;
    // The largest answer body accepted: a longer one (by its Content-Length or as it arrives)
    // aborts the reply with NetworkError, so no server can fill the memory.
    qint64 maxBodyBytes = defaultMaxBodyBytes;
    // When set, the body is written there as it arrives instead of being kept in the answer, so
    // a large download never sits in memory; a write that fails ends the exchange with
    // NetworkError.
    QIODevice* sink = nullptr;
};

// The answer's body outgrew the request's maxBodyBytes; a NetworkError, so that callers that
// only report it need not tell it apart.
class BodyTooLargeError final : public NetworkError {
public:
    using NetworkError::NetworkError;
};

// Every HTTP answer, 4xx and 5xx included.
struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body; // empty when the request had a sink

    // The first header of that name (case-insensitive), or an empty array.
    QByteArray header(const QByteArray& name) const;
};

// Sends requests with a total deadline. Qt's own transfer time-out only measures inactivity,
// so a server that trickles bytes would never time out; here the whole exchange is bounded.
// One instance (and one QNetworkAccessManager) per service, on the UI thread.
class Http {
public:
    Http();
    // Pending exchanges end with NetworkError instead of waiting forever on a reply that is gone.
    ~Http();
    Http(const Http&) = delete;
    Http& operator=(const Http&) = delete;

    // Throws TimeoutError when the deadline passes, NetworkError when no HTTP answer arrived, a
    // redirect was refused or a sink's write failed, BodyTooLargeError when the body outgrew
    // request.maxBodyBytes.
    QCoro::Task<HttpResponse> send(HttpRequest request, std::chrono::milliseconds deadline);

    QCoro::Task<HttpResponse> get(QUrl url, std::chrono::milliseconds deadline,
                                  HttpHeaders headers = {},
                                  qint64 maxBodyBytes = HttpRequest::defaultMaxBodyBytes);

private:
    QNetworkAccessManager m_manager;
};

} // namespace corvena
