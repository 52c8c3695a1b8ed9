#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <utility>

namespace corvena {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    // The request carries a token, password or key. Such a request follows a redirect only within
    // its own origin (scheme, host and port), so nothing is re-sent to another host or in clear;
    // any other redirect fails with NetworkError. Other requests follow redirects that are no
    // less safe (never https to http).
    bool credentials = false;
};

// Every HTTP answer, 4xx and 5xx included.
struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;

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

    // Throws TimeoutError when the deadline passes, NetworkError when no HTTP answer arrived or a
    // redirect was refused.
    QCoro::Task<HttpResponse> send(HttpRequest request, std::chrono::milliseconds deadline);

    QCoro::Task<HttpResponse> get(QUrl url, std::chrono::milliseconds deadline,
                                  HttpHeaders headers = {});

private:
    QNetworkAccessManager m_manager;
};

} // namespace corvena
