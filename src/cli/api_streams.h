#pragma once

#include "job_events.h"
#include "json/json_fields.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace corvena {

namespace http {
struct Response;
}

// The answers of the job API that last: a video file sent in pieces (by range), and a video's
// Server-Sent Events. Each holds one of a limited number of slots while it lasts, and one
// client (an address) takes at most a few of them, so a few stalled downloads of one client
// cannot hold every slot.
class ApiStreams {
public:
    // A slot of the limited streams, given back when the stream ends.
    class Slot;

    ApiStreams(int maxStreams, int maxPerClient);

    // The file at `path`, whole or the range the Range header asks for, as `name` (its
    // download name), for the client at the address `client`. 404 when the file is gone, 429
    // when no slot is free (in all, or for the client), 416 for a range that lies outside it.
    void file(http::Response& response, const std::string& client, const QString& path,
              const std::string& range, const std::string& name);
    // The job's events from its state now: a "retry" line and the job, then each change the
    // subscription gives, a comment line after `heartbeat` without one, until the job ends or
    // is deleted. `answered` is the job as the API answers it. 429 when no slot is free.
    void events(http::Response& response, const std::string& client,
                std::shared_ptr<JobEvents::Subscription> subscription, const VideoJob& job,
                std::function<Json(const VideoJob&)> answered, std::chrono::milliseconds heartbeat);

private:
    struct Slots;
    // A slot, or none (and the 429 answered) when every slot, or every slot of the client, is
    // taken.
    std::shared_ptr<Slot> take(http::Response& response, const std::string& client);

    std::shared_ptr<Slots> m_slots;
};

} // namespace corvena
