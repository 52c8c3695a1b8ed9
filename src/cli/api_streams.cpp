/*
 * Sends a video's file and a job's events as responses produced piece by piece. file and events
 * each take a slot, counted against a total and a per-client limit, and leave a callback in
 * response.stream whose return value says whether more is to come. The callback owns its state
 * through a shared pointer, slot included, so the slot is given back when the last copy of the
 * callback goes. When either refuses, the response carries an error and no stream is set.
 */
#include "api_streams.h"

#include "api_answers.h"
#include "byte_range.h"
#include "http/http_message.h"
#include "jobs/video_job.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace corvena {

// The slots taken, in all and by each client; shared with the slots, which may outlive the
// streams' owner on the server's threads.
struct ApiStreams::Slots {
    // Guards taken and byClient; the limits are set in the constructor, before any slot exists,
    // and only read afterwards.
    std::mutex mutex;
    int maxStreams = 0;
    int maxPerClient = 0;
    int taken = 0;
    std::unordered_map<std::string, int> byClient;
};

class ApiStreams::Slot {
public:
    // Stands for a slot already counted: take raises both counts before making it, and the
    // destructor lowers them.
    Slot(std::shared_ptr<Slots> slots, std::string client)
        : m_slots(std::move(slots))
        , m_client(std::move(client)) {}
    ~Slot() {
        // The same non-recursive mutex as in take, so no Slot may be destroyed while that lock is
        // held.
        const std::lock_guard lock(m_slots->mutex);
        --m_slots->taken;
        // Erased at zero, so the map holds clients with something open and does not grow with
        // every client ever seen.
        if (const auto found = m_slots->byClient.find(m_client);
            found != m_slots->byClient.end() && --found->second <= 0)
            m_slots->byClient.erase(found);
    }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

private:
    std::shared_ptr<Slots> m_slots;
    std::string m_client;
};

namespace {

// An open file read in pieces from its range.
struct FilePart {
    int fd = -1;
    std::uint64_t next = 0;
    std::uint64_t end = 0; // one past the last byte
    std::shared_ptr<ApiStreams::Slot> slot;

    // The body runs before the members are destroyed, so the descriptor is closed before its slot
    // is free again.
    ~FilePart() {
        if (fd >= 0)
            ::close(fd);
    }
};

// A change told after a later one was sent (the snapshot overtook it) is dropped, so a stream
// never goes back.
bool isBehind(const VideoJob& change, const VideoJob& sent) {
    // States are compared by enum number, so JobState must list them in the order a job passes
    // through them. Progress counts only within one state, and an equal change is not behind.
    if (int(change.state) != int(sent.state))
        return int(change.state) < int(sent.state);
    return change.progress < sent.progress;
}

} // namespace

ApiStreams::ApiStreams(int maxStreams, int maxPerClient)
    : m_slots(std::make_shared<Slots>()) {
    m_slots->maxStreams = maxStreams;
    m_slots->maxPerClient = maxPerClient;
}

std::shared_ptr<ApiStreams::Slot> ApiStreams::take(http::Response& response,
                                                   const std::string& client) {
    {
        const std::lock_guard lock(m_slots->mutex);
        // Adds a zero entry for a new client, which a refusal removes again below.
        int& mine = m_slots->byClient[client];
        // With limits of 10 in all and 2 each, a client's third stream is refused although only 2
        // of 10 are taken.
        if (m_slots->taken < m_slots->maxStreams && mine < m_slots->maxPerClient) {
            ++m_slots->taken;
            ++mine;
            return std::make_shared<Slot>(m_slots, client);
        }
        if (mine == 0)
            m_slots->byClient.erase(client);
    }
    ApiAnswers::error(response, ApiError::TooManyStreams,
                      QStringLiteral("Too many downloads and event streams at once."));
    response.setHeader("Retry-After", "1");
    return nullptr;
}

void ApiStreams::file(http::Response& response, const std::string& client, const QString& path,
                      const std::string& range, const std::string& name) {
    auto part = std::make_shared<FilePart>();
    // Opened before a slot is taken, so an unreadable file is reported as such even when the
    // limits are reached.
    part->fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (part->fd < 0 || ::fstat(part->fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // Workers on several machines share one queue: the one that made the video wrote it
        // to its results folder, which this one may not reach.
        const QString why = part->fd < 0 ? QString::fromLocal8Bit(std::strerror(errno))
                                         : QStringLiteral("it is no regular file");
        return ApiAnswers::error(
            response, ApiError::FileUnreachable,
            QStringLiteral("This server cannot read the video's file %1 (%2); every worker "
                           "needs the same --results folder.")
                .arg(path, why));
    }
    const auto size = std::uint64_t(info.st_size);
    // From here an early return, as for a bad range, drops part and with it the descriptor and the
    // slot.
    part->slot = take(response, client);
    if (!part->slot)
        return;
    const RangeAnswer asked = RangeAnswer::of(range, size);
    if (asked.kind == RangeAnswer::Kind::Unsatisfiable) {
        ApiAnswers::error(response, ApiError::RangeNotSatisfiable,
                          QStringLiteral("The range lies outside the file's %1 bytes.").arg(size));
        response.setHeader("Content-Range", "bytes */" + std::to_string(size));
        return;
    }
    response.status = 200;
    part->end = size;
    if (asked.kind == RangeAnswer::Kind::Part) {
        response.status = 206;
        part->next = asked.range.first;
        // last is inclusive and end is not: bytes 200 to 299 give next 200, end 300 and a
        // streamLength of 100.
        part->end = asked.range.last + 1;
        response.setHeader("Content-Range", "bytes " + std::to_string(asked.range.first) + "-" +
                                                std::to_string(asked.range.last) + "/" +
                                                std::to_string(size));
    }
    response.setHeader("Content-Type", "video/mp4");
    response.setHeader("Accept-Ranges", "bytes");
    response.setHeader("Content-Disposition", "inline; filename=\"" + name + "\"");
    response.setHeader("Cache-Control", "private, max-age=0");
    response.streamLength = part->end - part->next;
    // Each call yields at most 256 KiB: a 600 KiB file goes out as 256, 256 and 88, the last
    // returning false. Copies of the callback share one position through part.
    response.stream = [part](std::string& piece) {
        constexpr std::uint64_t pieceSize = 256 * 1024;
        const std::uint64_t want = std::min(pieceSize, part->end - part->next);
        // Met by an empty file, whose first call has nothing to read.
        if (want == 0)
            return false;
        piece.resize(want);
        const ssize_t got = ::pread(part->fd, piece.data(), want, off_t(part->next));
        // Zero means the file shrank after fstat. The length was set from the old size, so ending
        // quietly would pass a cut file off as whole.
        if (got <= 0)
            throw std::runtime_error("the video file ended early");
        // A short read is no error: next moves by what came, and the following call reads on from
        // there.
        piece.resize(std::size_t(got));
        part->next += std::uint64_t(got);
        return part->next < part->end;
    };
}

void ApiStreams::events(http::Response& response, const std::string& client,
                        std::shared_ptr<JobEvents::Subscription> subscription, const VideoJob& job,
                        std::function<Json(const VideoJob&)> answered,
                        std::chrono::milliseconds heartbeat) {
    struct Stream {
        std::shared_ptr<JobEvents::Subscription> subscription;
        std::shared_ptr<Slot> slot;
        std::function<Json(const VideoJob&)> answered;
        VideoJob sent;
        int number = 0;
        bool started = false;
        std::chrono::steady_clock::time_point lastWrite = std::chrono::steady_clock::now();
    };
    auto stream = std::make_shared<Stream>();
    stream->slot = take(response, client);
    if (!stream->slot)
        return;
    stream->subscription = std::move(subscription);
    stream->answered = std::move(answered);
    // The snapshot is both the first event and the mark against which later changes are measured.
    stream->sent = job;
    response.status = 200;
    response.setHeader("Content-Type", "text/event-stream");
    response.setHeader("Cache-Control", "no-store");
    // Asks a reverse proxy that honours this header to pass events on at once and not collect them
    // in a buffer.
    response.setHeader("X-Accel-Buffering", "no");
    response.stream = [stream, heartbeat](std::string& piece) {
        using Steady = std::chrono::steady_clock;
        // The first call sends the snapshot without waiting. A job that has already ended gets
        // this one event and the stream closes. The retry field asks the client to wait 3000 ms
        // before reconnecting.
        if (!stream->started) {
            stream->started = true;
            stream->lastWrite = Steady::now();
            piece += "retry: 3000\n\n" + ApiAnswers::event(++stream->number, stream->sent,
                                                           stream->answered(stream->sent));
            return !isFinal(stream->sent.state);
        }
        // Waits a second at most, even for a longer heartbeat: at 15 s it comes back empty about
        // fifteen times before a keep-alive is due.
        const std::optional<VideoJob> change =
            stream->subscription->next(std::min(heartbeat, std::chrono::milliseconds(1000)));
        if (!change) {
            // An empty result is either a timeout or a deletion, so this has to be asked before
            // going on waiting.
            if (stream->subscription->deleted()) {
                piece += ApiAnswers::deletedEvent(++stream->number, stream->sent.id);
                return false;
            }
            // Counted from the last write, so real events put the keep-alive off. A line starting
            // with a colon is a comment that event-stream clients ignore.
            if (Steady::now() - stream->lastWrite >= heartbeat) {
                piece += ": keep-alive\n\n";
                stream->lastWrite = Steady::now();
            }
            return true;
        }
        // Dropped without touching lastWrite, since nothing was sent and the next keep-alive must
        // not be delayed.
        if (isBehind(*change, stream->sent))
            return true;
        stream->sent = *change;
        stream->lastWrite = Steady::now();
        piece += ApiAnswers::event(++stream->number, *change, stream->answered(*change));
        return !isFinal(change->state);
    };
}

} // namespace corvena
