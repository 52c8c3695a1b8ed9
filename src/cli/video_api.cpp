/*
 * Turns HTTP requests under /v1 into calls on the job service and writes the results as JSON,
 * files or event streams. One static table drives both the server's registration and the 405
 * answers, so a path and its allowed methods are stated once. A request first passes the access
 * check of its route and only then reaches a handler, which validates its input, asks the job
 * service and answers through ApiAnswers or, for downloads and event streams, through the shared
 * stream limiter. Handlers keep no state between requests; jobs are looked up afresh, so one may
 * vanish between two calls.
 */
#include "video_api.h"

#include "api_answers.h"
#include "http/http_server.h"
#include "job_events.h"
#include "jobs/job_service.h"
#include "json/json_reader.h"
#include "platform/errors.h"

#include <QFile>

namespace corvena {

namespace {

using http::Request;
using http::Response;
using Runs = http::HttpServer::Runs;
using Access = ApiRoute::Access;

QString idOf(const Request& request) {
    // Only for paths whose pattern captures an id: at(1) throws when there is no such group, which
    // is why admits() checks the size first.
    return QString::fromStdString(request.matches.at(1));
}

// Printable ASCII, as the Idempotency-Key header's own draft has it, bounded.
bool isKey(const std::string& key) {
    // An empty key is refused here, so create() can use the empty string for a request without the
    // header.
    if (key.empty() || key.size() > 255)
        return false;
    for (const char c : key) {
        // The range starts after the space (0x20), so "a b" is refused while "a-b" passes. Bytes
        // from 0x80 up are refused whether char is signed or not: as negative values they fall
        // below 0x21, as positive ones they lie above 0x7e.
        if (c < 0x21 || c > 0x7e)
            return false;
    }
    return true;
}

void noSuchVideo(Response& response) {
    ApiAnswers::error(response, ApiError::NotFound, QStringLiteral("There is no such video."));
}

} // namespace

// Declared outside the unnamed namespace on purpose: inside it the name would be local to this
// file and would not link to a definition elsewhere.
extern const char openApiText[];

const std::string& VideoApi::openApiDocument() {
    // Built on the first call and then shared; the language makes this initialisation safe when
    // several threads ask at once. The text is read up to its first NUL.
    static const std::string document(openApiText);
    return document;
}

// The returned table lives until the program ends, and install() relies on that by keeping
// references to its entries.
const std::vector<ApiRoute>& VideoApi::routes() {
    // Lookups answer from memory on the connection's thread: quick whatever renders. A job's
    // files also take its signed address, for players that cannot send a token.
    static const std::vector<ApiRoute> table{
        {"POST", "/v1/videos", Access::Token, Runs::OnWorker, &VideoApi::create},
        {"GET", "/v1/videos", Access::Token, Runs::OnConnectionThread, &VideoApi::list},
        {"GET", "/v1/videos/{id}", Access::Token, Runs::OnConnectionThread, &VideoApi::show},
        {"DELETE", "/v1/videos/{id}", Access::Token, Runs::OnWorker, &VideoApi::remove},
        {"GET", "/v1/videos/{id}/file", Access::TokenOrSignedAddress, Runs::OnWorker,
         &VideoApi::file},
        {"GET", "/v1/videos/{id}/captions.srt", Access::TokenOrSignedAddress, Runs::OnWorker,
         &VideoApi::captions},
        {"GET", "/v1/videos/{id}/captions.vtt", Access::TokenOrSignedAddress, Runs::OnWorker,
         &VideoApi::captions},
        {"GET", "/v1/videos/{id}/events", Access::Token, Runs::OnWorker, &VideoApi::events},
        {"GET", "/v1/openapi.json", Access::Token, Runs::OnConnectionThread, &VideoApi::document},
    };
    return table;
}

VideoApi::VideoApi(JobService& jobs, JobEvents& events, ApiToken token, const Clock& clock,
                   Limits limits)
    : m_jobs(jobs)
    , m_events(events)
    , m_access(std::move(token), clock)
    , m_limits(limits)
    , m_routes(routes())
    , m_streams(limits.maxStreams, limits.maxStreamsPerClient) {}

Json VideoApi::jobJson(const VideoJob& job) const {
    // Only a finished job gets a signed address; a queued, running or failed one is answered
    // without it. The address is made anew for each answer, not stored with the job.
    if (job.state != JobState::Done)
        return ApiAnswers::job(job, std::nullopt);
    return ApiAnswers::job(job, m_access.signedQuery(job.id));
}

bool VideoApi::admits(Access access, const Request& request, Response& response) const {
    // The signed address is accepted only where the route allows it and an id was captured;
    // otherwise the token alone counts. The id goes into the check, as a signature is made per job
    // in jobJson().
    const bool admitted = access == Access::TokenOrSignedAddress && request.matches.size() > 1
                              ? m_access.authorisesFiles(request, idOf(request))
                              : m_access.authorises(request);
    // The refusal is written here, so a caller that gets false must leave the response alone.
    if (!admitted)
        ApiAccess::refuse(response);
    return admitted;
}

// Registers the table first and the catch-all last, because the server tries routes in order and
// ".*" would otherwise take every request. The handlers keep this object's address, so it must
// outlive the server's use of them.
void VideoApi::install(http::HttpServer& server) {
    for (const ApiRoute& route : routes()) {
        server.route(
            route.method, ApiRoutes::pattern(route.path),
            [this, &route](const Request& request, Response& response) {
                if (admits(route.access, request, response))
                    (this->*route.handler)(request, response);
            },
            route.runs);
    }
    // Everything else, whatever the method: 401 before anything is told about the paths.
    server.route(
        "*", ".*",
        [this](const Request& request, Response& response) {
            if (admits(Access::Token, request, response))
                unknown(request, response);
        },
        Runs::OnConnectionThread);
    // Both hooks give the same JSON error, so handlers need to catch only the failures that have
    // an answer of their own.
    server.setErrorBody(&ApiAnswers::serverError);
    server.setExceptionHandler(&ApiAnswers::serverError);
}

void VideoApi::unknown(const Request& request, Response& response) {
    // A method the path takes, with an id no route takes, names no video.
    const std::vector<std::string> methods = m_routes.methods(request.path);
    // PUT on /v1/videos/{id} finds GET and DELETE there, not PUT, and goes on to the 405. GET on a
    // path whose methods include GET got here only because no route matched, so it is a 404, as is
    // a path without methods.
    if (methods.empty() ||
        std::find(methods.begin(), methods.end(), request.method) != methods.end())
        return ApiAnswers::error(response, ApiError::NotFound,
                                 QStringLiteral("There is nothing at this path."));
    const std::string allow = m_routes.allowed(request.path);
    ApiAnswers::error(
        response, ApiError::MethodNotAllowed,
        QStringLiteral("%1 takes %2.")
            .arg(QString::fromStdString(request.path), QString::fromStdString(allow)));
    response.setHeader("Allow", allow);
}

void VideoApi::document(const Request&, Response& response) {
    response.setContent(openApiDocument(), "application/json");
}

void VideoApi::create(const Request& request, Response& response) {
    const std::string key = request.header("Idempotency-Key");
    // Presence is tested apart from the value: a header sent empty is an error, a missing one just
    // means no key.
    if (request.hasHeader("Idempotency-Key") && !isKey(key))
        return ApiAnswers::error(
            response, ApiError::InvalidIdempotencyKey,
            QStringLiteral("The Idempotency-Key is 1 to 255 printable ASCII characters."));
    Json body;
    try {
        // Two stages with separate errors: text that is not JSON is answered as InvalidJson, while
        // valid JSON that makes no acceptable request is answered with the code its ServiceError
        // carries.
        body = json::parse(std::string_view(request.body), QStringLiteral("the request body"));
    } catch (const DecodeError& failure) {
        return ApiAnswers::error(response, ApiError::InvalidJson, failure.message());
    }
    VideoRequest video;
    try {
        video = VideoRequest::fromJson(body);
    } catch (const ServiceError& failure) {
        return ApiAnswers::failure(response, failure);
    }
    // The limit is checked by the store in the step that adds the job, after a repeated key's
    // job is found: that one is answered even when the queue is full.
    JobService::Submission submitted;
    try {
        submitted =
            m_jobs.submit(std::move(video), QString::fromStdString(key), m_limits.maxUnfinished);
    } catch (const ServiceError& failure) {
        ApiAnswers::failure(response, failure);
        // Only a full queue is worth retrying unchanged, so other failures carry no Retry-After.
        if (failure.code() == ErrorCode::QueueFull)
            response.setHeader("Retry-After", "30");
        return;
    }
    // 202 rather than 201, as the video is still to be made; Location tells where to follow it. A
    // repeated key gets the existing job in its present state, marked by the extra header below.
    ApiAnswers::json(response, 202, jobJson(submitted.job));
    response.setHeader("Location", "/v1/videos/" + submitted.job.id.toStdString());
    if (!submitted.created)
        response.setHeader("Idempotent-Replayed", "true");
}

void VideoApi::list(const Request& request, Response& response) {
    int limit = 20;
    // A missing "limit" and an empty one both keep the default of 20. Text that is no number, or
    // overflows an int, leaves the flag false and is refused like 0 or 101.
    if (const std::string text = request.param("limit"); !text.empty()) {
        bool number = false;
        limit = QString::fromStdString(text).toInt(&number);
        if (!number || limit < 1 || limit > 100)
            return ApiAnswers::error(
                response, ApiError::InvalidParameter,
                QStringLiteral("\"limit\" takes a whole number from 1 to 100."));
    }
    const QString before = QString::fromStdString(request.param("before"));
    // One more than asked for tells whether a next page exists.
    const auto page = m_jobs.jobs(limit + 1, before);
    if (!page)
        return ApiAnswers::error(response, ApiError::InvalidParameter,
                                 QStringLiteral("\"before\" names no video: %1").arg(before));
    Json videos = Json::array();
    // The extra job is never shown: with a limit of 20, 21 are asked for and at most 20 listed.
    for (qsizetype i = 0; i < std::min<qsizetype>(limit, page->size()); ++i)
        videos.push_back(jobJson(page->at(i)));
    std::optional<std::string> next;
    // The cursor is the last job shown, not the extra one. With a limit of 20 and 21 jobs found,
    // it is the id at index 19, so the next page starts with the job held back here.
    if (page->size() > limit)
        next = "/v1/videos?limit=" + std::to_string(limit) +
               "&before=" + page->at(limit - 1).id.toStdString();
    ApiAnswers::json(response, 200, ApiAnswers::page(videos, next));
}

void VideoApi::show(const Request& request, Response& response) {
    const auto job = m_jobs.job(idOf(request));
    if (!job)
        return noSuchVideo(response);
    ApiAnswers::json(response, 200, jobJson(*job));
}

void VideoApi::remove(const Request& request, Response& response) {
    const QString id = idOf(request);
    // A cancelled job stays in the store and is read again to answer its new state; a deleted one
    // leaves nothing to show, hence 204. If the cancelled job is gone by that second look, the
    // answer is 404.
    switch (m_jobs.remove(id)) {
    case JobService::Removal::NotFound:
        return noSuchVideo(response);
    case JobService::Removal::Cancelled:
        if (const auto job = m_jobs.job(id))
            return ApiAnswers::json(response, 200, jobJson(*job));
        return noSuchVideo(response);
    case JobService::Removal::Deleted:
        response.status = 204;
        return;
    }
}

void VideoApi::file(const Request& request, Response& response) {
    const QString id = idOf(request);
    const auto job = m_jobs.job(id);
    if (!job)
        return noSuchVideo(response);
    // Both tests are needed: the state decides what the client is told, and the result must exist
    // before it is dereferenced below.
    if (job->state != JobState::Done || !job->result)
        return ApiAnswers::error(
            response, ApiError::NotReady,
            QStringLiteral("The video is %1; its file is there once it is done.")
                .arg(jobStateName(job->state)));
    // Goes through the stream limiter with the client's address, so downloads count against the
    // same limits as event streams. The Range header is passed on as sent, empty when missing.
    m_streams.file(response, request.remoteAddress, job->result->file, request.header("Range"),
                   id.toStdString() + ".mp4");
}

void VideoApi::captions(const Request& request, Response& response) {
    const QString id = idOf(request);
    // The route's own: captions.srt or captions.vtt.
    const QString format = QString::fromStdString(request.path).section(QLatin1Char('.'), -1);
    const auto job = m_jobs.job(id);
    if (!job)
        return noSuchVideo(response);
    if (job->state != JobState::Done || !job->result)
        return ApiAnswers::error(
            response, ApiError::NotReady,
            QStringLiteral("The video is %1; its captions are there once it is done.")
                .arg(jobStateName(job->state)));
    // The worker that made the video named its files; this process's folder may be another.
    QString path;
    // Matched by ending, with the dot, so "vtt" finds "x.vtt"; if several files match, the last
    // one wins.
    for (const QString& made : std::as_const(job->result->captionFiles)) {
        if (made.endsWith(QLatin1Char('.') + format))
            path = made;
    }
    if (path.isEmpty())
        return ApiAnswers::error(
            response, ApiError::NotFound,
            QStringLiteral("This video was made without %1 captions.").arg(format));
    // Read whole into memory and answered at once, so captions take no place among the limited
    // streams.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ApiAnswers::error(
            response, ApiError::FileUnreachable,
            QStringLiteral("This server cannot read the video's captions %1 (%2); every worker "
                           "needs the same --results folder.")
                .arg(path, file.errorString()));
    response.setContent(file.readAll().toStdString(), format == QLatin1String("srt")
                                                          ? "application/x-subrip; charset=utf-8"
                                                          : "text/vtt; charset=utf-8");
}

void VideoApi::events(const Request& request, Response& response) {
    const QString id = idOf(request);
    // An unknown id is answered before anything is kept for it.
    if (!m_jobs.job(id))
        return noSuchVideo(response);
    // Subscribed before the look the stream starts from, so no change falls between the two.
    std::shared_ptr<JobEvents::Subscription> subscription = m_events.subscribe(id);
    // The job may have been removed since the first look, so it is checked again. Returning here,
    // or with the 204 below, drops this function's hold on the subscription.
    const auto job = m_jobs.job(id);
    if (!job)
        return noSuchVideo(response);
    // An EventSource that reconnects after the stream ended on a finished job is told to stop:
    // 204 ends its reconnects. The job's state is one GET away.
    if (isFinal(job->state) && request.hasHeader("Last-Event-ID")) {
        response.status = 204;
        return;
    }
    // The job just read is the stream's starting point and the subscription brings what follows.
    // Changes are rendered with jobJson(), so the event for a finished job carries its signed
    // address just as a GET would.
    m_streams.events(
        response, request.remoteAddress, std::move(subscription), *job,
        [this](const VideoJob& changed) { return jobJson(changed); }, m_limits.heartbeat);
}

} // namespace corvena
