/*
 * Runs one HTTP exchange per send() call as a coroutine that waits for the reply to finish. Signal
 * handlers watch the deadline, redirects, body size and sink meanwhile; each one that stops the
 * exchange first sets a flag in the coroutine and then aborts the reply. Once resumed, send()
 * turns the flags into errors and otherwise builds the response.
 */
#include "http.h"

#include "errors.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <qcoro/qcoronetworkreply.h>

#include <memory>
#include <optional>

namespace corvena {

namespace {

// Deletion waits for the event loop, since send() may be resumed from within one of the reply's
// own signals, where deleting it directly would pull the object from under its caller.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// Used for error texts: without path, query and user info, a token carried in an address does not
// end up in a message.
QString origin(const QUrl& url) {
    return url
        .adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                  QUrl::RemoveUserInfo)
        .toString();
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
    const auto defaultPort = [](const QUrl& url) {
        // A missing port counts as the scheme's usual one, so https with no port and https with
        // port 443 are the same origin, while http on port 80 and https on 443 are not.
        return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
    };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && defaultPort(a) == defaultPort(b);
}

} // namespace

QByteArray HttpResponse::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

Http::Http() {
    // Applies to requests without credentials; send() overrides it for the others.
    m_manager.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

Http::~Http() {
    // Replies are children of the manager and would be destroyed with it; aborting makes them
    // finish first, which is what a suspended send() waits for.
    for (QNetworkReply* reply : m_manager.findChildren<QNetworkReply*>()) {
        if (reply->isRunning())
            reply->abort();
    }
}

QCoro::Task<HttpResponse> Http::send(HttpRequest request, std::chrono::milliseconds deadline) {
    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    if (request.credentials)
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                    QNetworkRequest::UserVerifiedRedirectPolicy);

    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        request.body.isEmpty() && request.method == "GET"
            ? m_manager.get(networkRequest)
            : m_manager.sendCustomRequest(networkRequest, request.method, request.body));

    // The deadline aborts the reply; the abort finishes it, which resumes the wait below.
    bool timedOut = false;
    QTimer deadlineTimer;
    deadlineTimer.setSingleShot(true);
    QObject::connect(&deadlineTimer, &QTimer::timeout, reply.get(), [&timedOut, &reply] {
        // Set before the abort, because abort() can emit finished at once and the code after the
        // wait reads this flag; the other handlers keep the same order.
        timedOut = true;
        reply->abort();
    });
    // A redirect of a request with credentials goes on only within the same origin.
    std::optional<QUrl> refusedRedirect;
    if (request.credentials) {
        QObject::connect(reply.get(), &QNetworkReply::redirected, reply.get(),
                         [&refusedRedirect, &reply, &request](const QUrl& target) {
                             if (sameOrigin(request.url, target)) {
                                 Q_EMIT reply->redirectAllowed();
                                 return;
                             }
                             refusedRedirect = target;
                             reply->abort();
                         });
    }
    // A body past the cap: stop reading at once, whether the length is announced or not.
    bool tooLarge = false;
    const qint64 maxBody = request.maxBodyBytes;
    const auto checkSize = [&tooLarge, &reply, maxBody](qint64 bytes) {
        // A body of exactly maxBody bytes still passes. The flag also keeps later progress signals
        // from aborting again.
        if (bytes > maxBody && !tooLarge) {
            tooLarge = true;
            reply->abort();
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(),
                     [&reply, checkSize] {
                         bool known = false;
                         const qint64 length =
                             reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
                         if (known)
                             checkSize(length);
                     });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [checkSize](qint64 received, qint64) { checkSize(received); });
    // Into the sink as the bytes arrive; a write that fails stops the exchange.
    bool sinkFailed = false;
    QIODevice* const sink = request.sink;
    // The buffer is emptied even after a failed write, but nothing more goes to the sink. A short
    // write counts as failure, since the missing bytes would leave a hole in the output.
    const auto drain = [&reply, &sinkFailed, sink] {
        const QByteArray bytes = reply->readAll();
        if (!sinkFailed && sink->write(bytes) != bytes.size()) {
            sinkFailed = true;
            reply->abort();
        }
    };
    QMetaObject::Connection draining;
    if (sink)
        draining = QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), drain);
    deadlineTimer.start(deadline);
    co_await reply.get();
    // The sink may go with the caller while the reply waits for its deletion.
    QObject::disconnect(draining);
    deadlineTimer.stop();
    // The flags come before the reply's own state, because after an abort the reply reports only a
    // cancelled operation and not the cause.
    if (timedOut) {
        throw TimeoutError(QStringLiteral("no answer from %1 within %2 ms")
                               .arg(request.url.host())
                               .arg(deadline.count()));
    }

    if (tooLarge) {
        throw BodyTooLargeError(QStringLiteral("the answer from %1 is larger than %2 MB")
                                    .arg(request.url.host())
                                    .arg(double(maxBody) / (1024 * 1024), 0, 'g', 3));
    }

    if (refusedRedirect) {
        throw NetworkError(QStringLiteral("%1 redirected to another address (%2); the request "
                                          "carries credentials and was not sent there")
                               .arg(origin(request.url), origin(*refusedRedirect)));
    }

    // Bytes may have arrived since the last readyRead. This must come before the check of
    // sinkFailed, as this last write can fail too.
    if (sink && !sinkFailed)
        drain();
    if (sinkFailed)
        throw NetworkError(QStringLiteral("the answer from %1 could not be written: %2")
                               .arg(request.url.host(), sink->errorString()));

    // The status decides, not the reply's error(), which Qt also sets for answers such as 404;
    // those are returned to the caller as ordinary responses.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw NetworkError(reply->errorString());

    HttpResponse response;
    response.status = status.toInt();
    response.headers = reply->rawHeaderPairs();
    if (!sink)
        response.body = reply->readAll();
    co_return response;
}

QCoro::Task<HttpResponse> Http::get(QUrl url, std::chrono::milliseconds deadline,
                                    HttpHeaders headers, qint64 maxBodyBytes) {
    // A named request: GCC 12 destroys brace-initialised temporaries in a co_await twice.
    HttpRequest request{"GET", std::move(url), std::move(headers), {}};
    // Fields not set here keep their defaults: no sink and credentials false. The headers are not
    // examined, so a request whose headers hold a token gets the same-origin redirect rule only
    // through send() with credentials set.
    request.maxBodyBytes = maxBodyBytes;
    co_return co_await send(std::move(request), deadline);
}

} // namespace corvena
