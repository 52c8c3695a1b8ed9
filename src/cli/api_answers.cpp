/*
 * Builds what the job API answers, as JSON and as event-stream text. serverError and failure both
 * end in error, which takes status and code from apiAnswer and hands the body to json, where
 * status, content and caching header are written. Jobs, pages and events are only returned, so the
 * caller decides how to send them.
 */
#include "api_answers.h"

#include "http/http_message.h"
#include "jobs/video_job.h"
#include "platform/errors.h"

namespace corvena {

void ApiAnswers::json(http::Response& response, int status, const Json& body) {
    response.status = status;
    response.setContent(body.dump(), "application/json");
    response.setHeader("Cache-Control", "no-store");
}

void ApiAnswers::error(http::Response& response, ApiError failure, const QString& message) {
    const ApiAnswer answer = apiAnswer(failure);
    Json body = Json::object();
    body["error"] = {{"code", answer.code}, {"message", message.toStdString()}};
    json(response, answer.status, body);
}

void ApiAnswers::serverError(http::Response& response) {
    // The status has to be read before error overwrites it. One that apiErrorOfStatus does not
    // list turns into BadRequest, so a 418 would leave as 400.
    const ApiError refusal = apiErrorOfStatus(response.status);
    switch (refusal) {
    case ApiError::NotFound:
        return error(response, refusal, QStringLiteral("There is nothing at this path."));
    case ApiError::MethodNotAllowed:
        return error(response, refusal, QStringLiteral("This path does not take this method."));
    case ApiError::BodyTooLarge:
        return error(response, refusal,
                     QStringLiteral("The request body is larger than the server takes."));
    case ApiError::HeadersTooLarge:
        return error(response, refusal,
                     QStringLiteral("The request's headers are larger than the server takes."));
    case ApiError::Busy:
        return error(response, refusal, QStringLiteral("The server is busy. Try again shortly."));
    case ApiError::Internal:
        return error(response, refusal,
                     QStringLiteral("The server could not answer this request."));
    // Takes BadRequest and RequestTimeout, the remaining results of apiErrorOfStatus; a 408 shares
    // the text but keeps its status.
    default:
        return error(response, refusal, QStringLiteral("The request could not be read."));
    }
}

void ApiAnswers::failure(http::Response& response, const ServiceError& failure) {
    error(response, apiErrorOf(failure.code()), failure.message());
}

Json ApiAnswers::job(const VideoJob& job, const std::optional<std::string>& signedQuery) {
    Json object = job.toJson();
    const std::string self = "/v1/videos/" + job.id.toStdString();
    object["links"] = {{"self", self},
                       {"file", self + "/file"},
                       {"events", self + "/events"},
                       {"captions_srt", self + "/captions.srt"},
                       {"captions_vtt", self + "/captions.vtt"}};
    // The plain links are there in every state; file_url needs both a finished job and a signed
    // query from the caller.
    if (job.state == JobState::Done && signedQuery)
        object["links"]["file_url"] = self + "/file?" + *signedQuery;
    return object;
}

Json ApiAnswers::page(const Json& videos, const std::optional<std::string>& next) {
    Json body = Json::object();
    body["videos"] = videos;
    // Set first, so the last page still has the key, as null, and a client need not test whether
    // it exists.
    body["next"] = nullptr;
    if (next)
        body["next"] = *next;
    return body;
}

std::string ApiAnswers::event(int number, const VideoJob& job, const Json& answered) {
    const std::string kind =
        isFinal(job.state) ? jobStateName(job.state).toStdString() : "progress";
    // The blank line ends the event. dump without an indent keeps the JSON on one line, as a raw
    // line break would cut the data field short.
    return "id: " + std::to_string(number) + "\nevent: " + kind + "\ndata: " + answered.dump() +
           "\n\n";
}

std::string ApiAnswers::deletedEvent(int number, const QString& id) {
    return "id: " + std::to_string(number) + "\nevent: deleted\ndata: {\"id\":\"" +
           id.toStdString() + "\"}\n\n";
}

} // namespace corvena
