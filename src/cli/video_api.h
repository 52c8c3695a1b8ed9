#pragma once

#include "api_access.h"
#include "api_routes.h"
#include "api_streams.h"
#include "json/json_fields.h"

#include <chrono>
#include <string>
#include <vector>

namespace corvena::http {
class HttpServer;
struct Request;
struct Response;
} // namespace corvena::http

namespace corvena {

class Clock;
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
        int maxUnfinished = 1000;    // jobs queued or running; more answer 429
        int maxStreams = 32;         // event streams and file downloads at once; more answer 429
        int maxStreamsPerClient = 4; // of those, from one address
        std::chrono::milliseconds heartbeat{15'000}; // a comment line on a quiet event stream
    };

    VideoApi(JobService& jobs, JobEvents& events, ApiToken token, const Clock& clock,
             Limits limits);
    VideoApi(JobService& jobs, JobEvents& events, ApiToken token, const Clock& clock)
        : VideoApi(jobs, events, std::move(token), clock, Limits{}) {}

    // The routes, in the order the server tries them; the OpenAPI document has each of them.
    static const std::vector<ApiRoute>& routes();

    // Adds every route, and the catch-all that answers 401, 404 or 405, to the server; and the
    // server's own refusals (413, 431, 503, …) as JSON errors.
    void install(http::HttpServer& server);

    // The OpenAPI 3.1 document of the API.
    static const std::string& openApiDocument();

private:
    // The job as answered, its file's signed address included once it is done.
    Json jobJson(const VideoJob& job) const;
    // Whether the route's access admits the request; the 401 is answered when not.
    bool admits(ApiRoute::Access access, const http::Request& request,
                http::Response& response) const;
    void create(const http::Request& request, http::Response& response);
    void list(const http::Request& request, http::Response& response);
    void show(const http::Request& request, http::Response& response);
    void remove(const http::Request& request, http::Response& response);
    void file(const http::Request& request, http::Response& response);
    void captions(const http::Request& request, http::Response& response);
    void events(const http::Request& request, http::Response& response);
    void document(const http::Request& request, http::Response& response);
    void unknown(const http::Request& request, http::Response& response);

    JobService& m_jobs;
    JobEvents& m_events;
    ApiAccess m_access;
    Limits m_limits;
    ApiRoutes m_routes;
    ApiStreams m_streams;
};

} // namespace corvena
