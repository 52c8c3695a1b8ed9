#include "api_answers.h"

#include "http/http_message.h"
#include "jobs/job_service.h"
#include "jobs/video_job.h"
#include "platform/errors.h"

namespace corvena {

void ApiAnswers::json(http::Response& response, int status, const Json& body) {
    response.status = status;
    response.setContent(body.dump(), "application/json");
    response.setHeader("Cache-Control", "no-store");
}

void ApiAnswers::error(http::Response& response, int status, const std::string& code,
                       const QString& message) {
    Json body = Json::object();
    body["error"] = {{"code", code}, {"message", message.toStdString()}};
    json(response, status, body);
}

void ApiAnswers::serverError(http::Response& response) {
    switch (response.status) {
    case 404:
        return error(response, 404, "not_found", QStringLiteral("There is nothing at this path."));
    case 405:
        return error(response, 405, "method_not_allowed",
                     QStringLiteral("This path does not take this method."));
    case 413:
        return error(response, 413, "body_too_large",
                     QStringLiteral("The request body is larger than the server takes."));
    case 431:
        return error(response, 431, "headers_too_large",
                     QStringLiteral("The request's headers are larger than the server takes."));
    case 503:
        return error(response, 503, "busy",
                     QStringLiteral("The server is busy. Try again shortly."));
    case 500:
        return error(response, 500, "internal",
                     QStringLiteral("The server could not answer this request."));
    default:
        return error(response, response.status, "bad_request",
                     QStringLiteral("The request could not be read."));
    }
}

void ApiAnswers::failure(http::Response& response, Step step, const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const DecodeError& decode) {
        if (step == Step::ReadingBody)
            return error(response, 400, "invalid_json", decode.message());
        if (step == Step::ReadingVideo)
            return error(response, 422, "invalid_request", decode.message());
        if (step == Step::Submitting)
            return error(response, 503, "store_unavailable", decode.message());
        throw;
    } catch (const IdempotencyConflict& conflict) {
        if (step == Step::Submitting)
            return error(response, 422, "idempotency_key_reused", conflict.message());
        throw;
    } catch (const ServiceError& service) {
        if (step == Step::Submitting)
            return error(response, 503, "store_unavailable", service.message());
        throw;
    }
}

Json ApiAnswers::job(const VideoJob& job, const std::optional<std::string>& signedQuery) {
    Json object = job.toJson();
    const std::string self = "/v1/videos/" + job.id.toStdString();
    object["links"] = {{"self", self},
                       {"file", self + "/file"},
                       {"events", self + "/events"},
                       {"captions_srt", self + "/captions.srt"},
                       {"captions_vtt", self + "/captions.vtt"}};
    if (job.state == JobState::Done && signedQuery)
        object["links"]["file_url"] = self + "/file?" + *signedQuery;
    return object;
}

Json ApiAnswers::page(const Json& videos, const std::optional<std::string>& next) {
    Json body = Json::object();
    body["videos"] = videos;
    body["next"] = nullptr;
    if (next)
        body["next"] = *next;
    return body;
}

std::string ApiAnswers::event(int number, const VideoJob& job, const Json& answered) {
    const std::string kind =
        isFinal(job.state) ? jobStateName(job.state).toStdString() : "progress";
    return "id: " + std::to_string(number) + "\nevent: " + kind + "\ndata: " + answered.dump() +
           "\n\n";
}

std::string ApiAnswers::deletedEvent(int number, const QString& id) {
    return "id: " + std::to_string(number) + "\nevent: deleted\ndata: {\"id\":\"" +
           id.toStdString() + "\"}\n\n";
}

} // namespace corvena
