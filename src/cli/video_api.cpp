#include "video_api.h"

#include "api_errors.h"
#include "byte_range.h"
#include "http/http_server.h"
#include "job_events.h"
#include "jobs/job_service.h"
#include "json/json_reader.h"
#include "platform/errors.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

namespace corvena {

namespace {

using http::Request;
using http::Response;

// The routes of the API, for the catch-all's 405 and its Allow header.
struct Resource {
    std::regex path;
    const char* allow;
};
const std::vector<Resource>& resources() {
    static const std::vector<Resource> all{
        {std::regex("/v1/videos"), "GET, POST"},
        {std::regex("/v1/videos/[^/]+"), "GET, DELETE"},
        {std::regex("/v1/videos/[^/]+/(file|events|captions\\.srt|captions\\.vtt)"), "GET"},
        {std::regex("/v1/openapi\\.json"), "GET"},
    };
    return all;
}

const char* const idPattern = "([A-Za-z0-9_-]{1,64})";

void sendJson(Response& response, int status, const Json& body) {
    response.status = status;
    response.setContent(body.dump(), "application/json");
    response.setHeader("Cache-Control", "no-store");
}

QString idOf(const Request& request) {
    return QString::fromStdString(request.matches.at(1));
}

// Printable ASCII, as the Idempotency-Key header's own draft has it, bounded.
bool isKey(const std::string& key) {
    if (key.empty() || key.size() > 255)
        return false;
    for (const char c : key) {
        if (c < 0x21 || c > 0x7e)
            return false;
    }
    return true;
}

// One event of a stream: its number, its kind ("progress" until the job ends, then "done",
// "failed" or "cancelled") and the job as JSON on one line.
std::string eventText(int number, const VideoJob& job, const Json& answered) {
    const std::string kind =
        isFinal(job.state) ? jobStateName(job.state).toStdString() : "progress";
    return "id: " + std::to_string(number) + "\nevent: " + kind + "\ndata: " + answered.dump() +
           "\n\n";
}

qint64 nowSeconds() {
    return QDateTime::currentSecsSinceEpoch();
}

// Compared in constant time; only the length is told apart.
bool sameText(std::string_view a, std::string_view b) {
    unsigned difference = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        difference |= unsigned(static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
    return difference == 0;
}

// A change told after a later one was sent (the snapshot overtook it) is dropped, so a stream
// never goes back.
bool isBehind(const VideoJob& change, const VideoJob& sent) {
    if (int(change.state) != int(sent.state))
        return int(change.state) < int(sent.state);
    return change.progress < sent.progress;
}

// A slot of the limited streams, given back when the stream ends.
class StreamSlot {
public:
    explicit StreamSlot(std::shared_ptr<std::atomic<int>> count)
        : m_count(std::move(count)) {}
    ~StreamSlot() { --*m_count; }
    StreamSlot(const StreamSlot&) = delete;
    StreamSlot& operator=(const StreamSlot&) = delete;

private:
    std::shared_ptr<std::atomic<int>> m_count;
};

// An open file read in pieces from its range.
struct FilePart {
    int fd = -1;
    std::uint64_t next = 0;
    std::uint64_t end = 0; // one past the last byte
    std::shared_ptr<StreamSlot> slot;

    ~FilePart() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

extern const char openApiText[];

const std::string& VideoApi::openApiDocument() {
    static const std::string document(openApiText);
    return document;
}

VideoApi::VideoApi(JobService& jobs, JobEvents& events, ApiToken token, Limits limits)
    : m_jobs(jobs)
    , m_events(events)
    , m_token(std::move(token))
    , m_limits(limits)
    , m_streams(std::make_shared<std::atomic<int>>(0)) {}

void VideoApi::error(Response& response, ApiError failure, const QString& message) {
    const ApiAnswer answer = apiAnswer(failure);
    Json body = Json::object();
    body["error"] = {{"code", answer.code}, {"message", message.toStdString()}};
    sendJson(response, answer.status, body);
}

void VideoApi::serverError(Response& response) {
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
    default:
        return error(response, refusal, QStringLiteral("The request could not be read."));
    }
}

std::string VideoApi::signature(const QString& token, const QString& id, qint64 expires) {
    return QMessageAuthenticationCode::hash(
               (id + QLatin1Char('\n') + QString::number(expires)).toUtf8(), token.toUtf8(),
               QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

Json VideoApi::jobJson(const VideoJob& job) const {
    Json object = job.toJson();
    const std::string self = "/v1/videos/" + job.id.toStdString();
    object["links"] = {{"self", self},
                       {"file", self + "/file"},
                       {"events", self + "/events"},
                       {"captions_srt", self + "/captions.srt"},
                       {"captions_vtt", self + "/captions.vtt"}};
    if (job.state == JobState::Done) {
        const qint64 expires = nowSeconds() + signedLinkSeconds;
        object["links"]["file_url"] = self + "/file?expires=" + std::to_string(expires) +
                                      "&signature=" + signature(m_token.text(), job.id, expires);
    }
    return object;
}

bool VideoApi::authorised(const Request& request, Response& response) const {
    if (m_token.authorises(request.header("Authorization")))
        return true;
    error(response, ApiError::Unauthorized,
          QStringLiteral("A bearer token is needed: Authorization: Bearer TOKEN (corvena serve "
                         "--print-token prints it)."));
    response.setHeader("WWW-Authenticate", "Bearer realm=\"corvena\"");
    return false;
}

bool VideoApi::authorisedForFiles(const Request& request, Response& response) const {
    const std::string given = request.param("signature");
    if (!given.empty() && !request.matches.empty()) {
        bool number = false;
        const qint64 expires = QString::fromStdString(request.param("expires")).toLongLong(&number);
        if (number && expires >= nowSeconds() &&
            sameText(given, signature(m_token.text(), idOf(request), expires)))
            return true;
    }
    return authorised(request, response);
}

void VideoApi::install(http::HttpServer& server) {
    using Runs = http::HttpServer::Runs;
    const auto guarded = [this](void (VideoApi::*handler)(const Request&, Response&)) {
        return [this, handler](const Request& request, Response& response) {
            if (authorised(request, response))
                (this->*handler)(request, response);
        };
    };
    const std::string video = std::string("/v1/videos/") + idPattern;
    server.route("POST", "/v1/videos", guarded(&VideoApi::create));
    // Lookups answer from memory on the connection's thread: quick whatever renders.
    server.route("GET", "/v1/videos", guarded(&VideoApi::list), Runs::OnConnectionThread);
    server.route("GET", video, guarded(&VideoApi::show), Runs::OnConnectionThread);
    server.route("DELETE", video, guarded(&VideoApi::remove));
    // A job's files also take its signed address, for players that cannot send a token.
    const auto forFiles = [this](void (VideoApi::*handler)(const Request&, Response&)) {
        return [this, handler](const Request& request, Response& response) {
            if (authorisedForFiles(request, response))
                (this->*handler)(request, response);
        };
    };
    server.route("GET", video + "/file", forFiles(&VideoApi::file));
    server.route("GET", video + "/captions\\.(srt|vtt)", forFiles(&VideoApi::captions));
    server.route("GET", video + "/events", guarded(&VideoApi::events));
    server.route(
        "GET", "/v1/openapi.json",
        [this](const Request& request, Response& response) {
            if (!authorised(request, response))
                return;
            response.setContent(openApiDocument(), "application/json");
        },
        Runs::OnConnectionThread);
    // Everything else: 401 before anything is told about the paths.
    for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"})
        server.route(method, ".*", guarded(&VideoApi::unknown), Runs::OnConnectionThread);
    server.setErrorBody(&VideoApi::serverError);
    server.setExceptionHandler(&VideoApi::serverError);
}

void VideoApi::unknown(const Request& request, Response& response) {
    for (const Resource& resource : resources()) {
        // A method the path takes, with an id no route takes, names no video.
        const std::string allow = resource.allow;
        if (std::regex_match(request.path, resource.path) &&
            allow.find(request.method) == std::string::npos) {
            error(response, ApiError::MethodNotAllowed,
                  QStringLiteral("%1 takes %2.")
                      .arg(QString::fromStdString(request.path), QLatin1String(resource.allow)));
            response.setHeader("Allow", resource.allow);
            return;
        }
    }
    error(response, ApiError::NotFound, QStringLiteral("There is nothing at this path."));
}

void VideoApi::create(const Request& request, Response& response) {
    const std::string key = request.header("Idempotency-Key");
    if (request.hasHeader("Idempotency-Key") && !isKey(key))
        return error(response, ApiError::InvalidIdempotencyKey,
                     QStringLiteral("The Idempotency-Key is 1 to 255 printable ASCII characters."));
    Json body;
    try {
        body = json::parse(std::string_view(request.body), QStringLiteral("the request body"));
    } catch (const DecodeError& failure) {
        return error(response, ApiError::InvalidJson, failure.message());
    }
    VideoRequest video;
    try {
        video = VideoRequest::fromJson(body);
    } catch (const DecodeError& failure) {
        return error(response, apiErrorOf(failure.code()), failure.message());
    }
    // A repeated key is answered even when the queue is full: the job exists.
    if (key.empty() && m_jobs.unfinishedCount() >= m_limits.maxUnfinished) {
        error(response, ApiError::QueueFull,
              QStringLiteral("%1 videos are waiting or being made; try again when some are done.")
                  .arg(m_limits.maxUnfinished));
        response.setHeader("Retry-After", "30");
        return;
    }
    JobService::Submission submitted;
    try {
        submitted = m_jobs.submit(std::move(video), QString::fromStdString(key));
    } catch (const ServiceError& failure) {
        return error(response, apiErrorOf(failure.code()), failure.message());
    }
    sendJson(response, 202, jobJson(submitted.job));
    response.setHeader("Location", "/v1/videos/" + submitted.job.id.toStdString());
    if (!submitted.created)
        response.setHeader("Idempotent-Replayed", "true");
}

void VideoApi::list(const Request& request, Response& response) {
    int limit = 20;
    if (const std::string text = request.param("limit"); !text.empty()) {
        bool number = false;
        limit = QString::fromStdString(text).toInt(&number);
        if (!number || limit < 1 || limit > 100)
            return error(response, ApiError::InvalidParameter,
                         QStringLiteral("\"limit\" takes a whole number from 1 to 100."));
    }
    const QString before = QString::fromStdString(request.param("before"));
    // One more than asked for tells whether a next page exists.
    const auto page = m_jobs.jobs(limit + 1, before);
    if (!page)
        return error(response, ApiError::InvalidParameter,
                     QStringLiteral("\"before\" names no video: %1").arg(before));
    Json videos = Json::array();
    for (qsizetype i = 0; i < std::min<qsizetype>(limit, page->size()); ++i)
        videos.push_back(jobJson(page->at(i)));
    Json body = Json::object();
    body["videos"] = std::move(videos);
    body["next"] = nullptr;
    if (page->size() > limit)
        body["next"] = "/v1/videos?limit=" + std::to_string(limit) +
                       "&before=" + page->at(limit - 1).id.toStdString();
    sendJson(response, 200, body);
}

void VideoApi::show(const Request& request, Response& response) {
    const auto job = m_jobs.job(idOf(request));
    if (!job)
        return error(response, ApiError::NotFound, QStringLiteral("There is no such video."));
    sendJson(response, 200, jobJson(*job));
}

void VideoApi::remove(const Request& request, Response& response) {
    const QString id = idOf(request);
    switch (m_jobs.remove(id)) {
    case JobService::Removal::NotFound:
        return error(response, ApiError::NotFound, QStringLiteral("There is no such video."));
    case JobService::Removal::Cancelled:
        if (const auto job = m_jobs.job(id))
            return sendJson(response, 200, jobJson(*job));
        return error(response, ApiError::NotFound, QStringLiteral("There is no such video."));
    case JobService::Removal::Deleted:
        response.status = 204;
        return;
    }
}

void VideoApi::file(const Request& request, Response& response) {
    const QString id = idOf(request);
    const auto job = m_jobs.job(id);
    if (!job)
        return error(response, ApiError::NotFound, QStringLiteral("There is no such video."));
    if (job->state != JobState::Done || !job->result)
        return error(response, ApiError::NotReady,
                     QStringLiteral("The video is %1; its file is there once it is done.")
                         .arg(jobStateName(job->state)));
    auto part = std::make_shared<FilePart>();
    part->fd = ::open(QFile::encodeName(job->result->file).constData(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (part->fd < 0 || ::fstat(part->fd, &info) != 0 || !S_ISREG(info.st_mode))
        return error(response, ApiError::NotFound, QStringLiteral("The video's file is gone."));
    const auto size = std::uint64_t(info.st_size);
    if (++*m_streams > m_limits.maxStreams) {
        --*m_streams;
        error(response, ApiError::TooManyStreams,
              QStringLiteral("Too many downloads and event streams at once."));
        response.setHeader("Retry-After", "1");
        return;
    }
    part->slot = std::make_shared<StreamSlot>(m_streams);
    const RangeAnswer range = RangeAnswer::of(request.header("Range"), size);
    if (range.kind == RangeAnswer::Kind::Unsatisfiable) {
        error(response, ApiError::RangeNotSatisfiable,
              QStringLiteral("The range lies outside the file's %1 bytes.").arg(size));
        response.setHeader("Content-Range", "bytes */" + std::to_string(size));
        return;
    }
    response.status = 200;
    part->end = size;
    if (range.kind == RangeAnswer::Kind::Part) {
        response.status = 206;
        part->next = range.range.first;
        part->end = range.range.last + 1;
        response.setHeader("Content-Range", "bytes " + std::to_string(range.range.first) + "-" +
                                                std::to_string(range.range.last) + "/" +
                                                std::to_string(size));
    }
    response.setHeader("Content-Type", "video/mp4");
    response.setHeader("Accept-Ranges", "bytes");
    response.setHeader("Content-Disposition", "inline; filename=\"" + id.toStdString() + ".mp4\"");
    response.setHeader("Cache-Control", "private, max-age=0");
    response.streamLength = part->end - part->next;
    response.stream = [part](std::string& piece) {
        constexpr std::uint64_t pieceSize = 256 * 1024;
        const std::uint64_t want = std::min(pieceSize, part->end - part->next);
        if (want == 0)
            return false;
        piece.resize(want);
        const ssize_t got = ::pread(part->fd, piece.data(), want, off_t(part->next));
        if (got <= 0)
            throw std::runtime_error("the video file ended early");
        piece.resize(std::size_t(got));
        part->next += std::uint64_t(got);
        return part->next < part->end;
    };
}

void VideoApi::captions(const Request& request, Response& response) {
    const QString id = idOf(request);
    const QString format = QString::fromStdString(request.matches.at(2));
    const auto job = m_jobs.job(id);
    if (!job)
        return error(response, ApiError::NotFound, QStringLiteral("There is no such video."));
    if (job->state != JobState::Done || !job->result)
        return error(response, ApiError::NotReady,
                     QStringLiteral("The video is %1; its captions are there once it is done.")
                         .arg(jobStateName(job->state)));
    const QString path = m_jobs.captionFile(id, format);
    QFile file(path);
    if (!job->result->captionFiles.contains(path) || !file.open(QIODevice::ReadOnly))
        return error(response, ApiError::NotFound,
                     QStringLiteral("This video was made without %1 captions.").arg(format));
    response.setContent(file.readAll().toStdString(), format == QLatin1String("srt")
                                                          ? "application/x-subrip; charset=utf-8"
                                                          : "text/vtt; charset=utf-8");
}

void VideoApi::events(const Request& request, Response& response) {
    const QString id = idOf(request);
    // Subscribed before the first look, so no change falls between the two.
    std::shared_ptr<JobEvents::Subscription> subscription = m_events.subscribe(id);
    const auto job = m_jobs.job(id);
    if (!job)
        return error(response, ApiError::NotFound, QStringLiteral("There is no such video."));
    if (++*m_streams > m_limits.maxStreams) {
        --*m_streams;
        error(response, ApiError::TooManyStreams,
              QStringLiteral("Too many downloads and event streams at once."));
        response.setHeader("Retry-After", "1");
        return;
    }
    struct Stream {
        std::shared_ptr<JobEvents::Subscription> subscription;
        std::shared_ptr<StreamSlot> slot;
        VideoJob sent;
        int number = 0;
        bool started = false;
        std::chrono::steady_clock::time_point lastWrite = std::chrono::steady_clock::now();
    };
    auto stream = std::make_shared<Stream>();
    stream->subscription = std::move(subscription);
    stream->slot = std::make_shared<StreamSlot>(m_streams);
    stream->sent = *job;
    const std::chrono::milliseconds heartbeat = m_limits.heartbeat;
    response.status = 200;
    response.setHeader("Content-Type", "text/event-stream");
    response.setHeader("Cache-Control", "no-store");
    response.setHeader("X-Accel-Buffering", "no");
    const VideoApi* api = this;
    response.stream = [stream, heartbeat, api](std::string& piece) {
        using Steady = std::chrono::steady_clock;
        if (!stream->started) {
            stream->started = true;
            stream->lastWrite = Steady::now();
            piece += "retry: 3000\n\n" +
                     eventText(++stream->number, stream->sent, api->jobJson(stream->sent));
            return !isFinal(stream->sent.state);
        }
        const std::optional<VideoJob> change =
            stream->subscription->next(std::min(heartbeat, std::chrono::milliseconds(1000)));
        if (!change) {
            if (stream->subscription->deleted()) {
                piece += "id: " + std::to_string(++stream->number) +
                         "\nevent: deleted\ndata: {\"id\":\"" + stream->sent.id.toStdString() +
                         "\"}\n\n";
                return false;
            }
            if (Steady::now() - stream->lastWrite >= heartbeat) {
                piece += ": keep-alive\n\n";
                stream->lastWrite = Steady::now();
            }
            return true;
        }
        if (isBehind(*change, stream->sent))
            return true;
        stream->sent = *change;
        stream->lastWrite = Steady::now();
        piece += eventText(++stream->number, *change, api->jobJson(*change));
        return !isFinal(change->state);
    };
}

} // namespace corvena
