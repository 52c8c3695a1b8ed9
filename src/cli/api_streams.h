#pragma once

#include "job_events.h"
#include "json/json_fields.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace corvena {

namespace http {
struct Response;
}

// The answers of the job API that last: a video file sent in pieces (by range), and a video's
// Server-Sent Events. Each holds one of a limited number of slots while it lasts.
class ApiStreams {
public:
    // A slot of the limited streams, given back when the stream ends.
    class Slot;

    explicit ApiStreams(int maxStreams);

    // The file at `path`, whole or the range the Range header asks for, as `name` (its
    // download name). 404 when the file is gone, 429 when no slot is free, 416 for a range
    // that lies outside it.
    void file(http::Response& response, const QString& path, const std::string& range,
              const std::string& name);
    // The job's events from its state now: a "retry" line and the job, then each change the
    // subscription gives, a comment line after `heartbeat` without one, until the job ends or
    // is deleted. `answered` is the job as the API answers it. 429 when no slot is free.
    void events(http::Response& response, std::shared_ptr<JobEvents::Subscription> subscription,
                const VideoJob& job, std::function<Json(const VideoJob&)> answered,
                std::chrono::milliseconds heartbeat);

private:
    // A slot, or none (and the 429 answered) when every slot is taken.
    std::shared_ptr<Slot> take(http::Response& response);

    int m_maxStreams;
    std::shared_ptr<std::atomic<int>> m_streams;
};

} // namespace corvena
