#pragma once

#include "api_errors.h"
#include "api_token.h"
#include "json/json_fields.h"

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <string>

namespace corvena::http {
class HttpServer;
struct Request;
struct Response;
} // namespace corvena::http

namespace corvena {

class JobEvents;
class JobService;
struct VideoJob;

// The HTTP/1.1 JSON API of `corvena serve` under /v1, over the job service: every request needs
// the bearer token; errors are {"error": {"code", "message"}}. Its handlers run on the HTTP
// server's threads and reach the jobs only through the job service's thread-safe calls and
// the event hub.
class VideoApi {
public:
    struct Limits {
        int maxUnfinished = 1000; // jobs queued or running; more answer 429
        int maxStreams = 32;      // event streams and file downloads at once; more answer 429
        std::chrono::milliseconds heartbeat{15'000}; // a comment line on a quiet event stream
    };

    VideoApi(JobService& jobs, JobEvents& events, ApiToken token, Limits limits);
    VideoApi(JobService& jobs, JobEvents& events, ApiToken token)
        : VideoApi(jobs, events, std::move(token), Limits{}) {}

    // Adds every route, and the catch-all that answers 401, 404 or 405, to the server; and the
    // server's own refusals (413, 431, 503, …) as JSON errors.
    void install(http::HttpServer& server);

    // {"error": {"code": code, "message": message}} with the failure's status and code.
    static void error(http::Response& response, ApiError failure, const QString& message);
    // The JSON error of a refusal the server makes itself, by its status.
    static void serverError(http::Response& response);
    // The job as answered: its JSON with "links" to itself, its file, captions and events, and
    // once it is done "file_url": the file's address signed for a few hours, for a player that
    // cannot send the token (a browser's <video>).
    Json jobJson(const VideoJob& job) const;

    // How long a signed file address holds.
    static constexpr qint64 signedLinkSeconds = 6 * 3600;
    // The signature of the job's files until `expires` (seconds since the epoch): HMAC-SHA256
    // of "{id}\n{expires}" keyed with the token, in hexadecimal.
    static std::string signature(const QString& token, const QString& id, qint64 expires);

    // The OpenAPI 3.1 document of the API.
    static const std::string& openApiDocument();

private:
    bool authorised(const http::Request& request, http::Response& response) const;
    // The token, or a signed address of this job's files that has not expired.
    bool authorisedForFiles(const http::Request& request, http::Response& response) const;
    void create(const http::Request& request, http::Response& response);
    void list(const http::Request& request, http::Response& response);
    void show(const http::Request& request, http::Response& response);
    void remove(const http::Request& request, http::Response& response);
    void file(const http::Request& request, http::Response& response);
    void captions(const http::Request& request, http::Response& response);
    void events(const http::Request& request, http::Response& response);
    void unknown(const http::Request& request, http::Response& response);

    JobService& m_jobs;
    JobEvents& m_events;
    ApiToken m_token;
    Limits m_limits;
    std::shared_ptr<std::atomic<int>> m_streams;
};

} // namespace corvena
