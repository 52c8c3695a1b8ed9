#pragma once

#include "api_errors.h"
#include "json/json_fields.h"

#include <QString>

#include <optional>
#include <string>

namespace corvena {

namespace http {
struct Response;
}

struct VideoJob;

// The JSON the job API answers: errors as {"error": {"code", "message"}}, videos with their
// links, pages of videos, and the events of a video's stream.
class ApiAnswers {
public:
    static void json(http::Response& response, int status, const Json& body);
    // {"error": {"code": code, "message": message}} with the failure's status and code.
    static void error(http::Response& response, ApiError failure, const QString& message);
    // The JSON error of a refusal the server makes itself, by its status.
    static void serverError(http::Response& response);
    // A service's failure answered by its code (apiErrorOf): a video request that cannot be
    // made 422, a reused idempotency key 422, a store that is busy, full or unavailable 503,
    // anything else 500. Anything that is no service error reaches the server's own 500.
    static void failure(http::Response& response, const ServiceError& failure);

    // The job with "links" to itself, its file, captions and events, and once it is done
    // "file_url": its file's address with `signedQuery`.
    static Json job(const VideoJob& job, const std::optional<std::string>& signedQuery);
    // {"videos": [...], "next": the address of the next page or null}
    static Json page(const Json& videos, const std::optional<std::string>& next);
    // One event of a stream: its number, its kind ("progress" until the job ends, then "done",
    // "failed" or "cancelled") and the job as JSON on one line.
    static std::string event(int number, const VideoJob& job, const Json& answered);
    // The event that ends the stream of a video that was deleted.
    static std::string deletedEvent(int number, const QString& id);
};

} // namespace corvena
