#pragma once

#include "json/json_fields.h"
#include "video_request.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace corvena {

// Where a job is: queued, then planning (a brief) and rendering, then one of the three ends.
enum class JobState { Queued, Planning, Rendering, Done, Failed, Cancelled };

// "queued", "planning", "rendering", "done", "failed", "cancelled".
QString jobStateName(JobState state);
std::optional<JobState> jobStateNamed(const QString& name);
// Done, failed and cancelled: nothing more happens to the job.
bool isFinal(JobState state);
// Whether a job in state `from` may be written in state `to`: queued → planning or rendering;
// planning → rendering; a running job stays running (its progress) or ends done (from rendering
// only) or failed; cancelled from any unfinished state. Nothing leaves a final state.
bool canMove(JobState from, JobState to);
// Whether a job in state `from` goes back to the queue when its worker's lease runs out (a
// worker on another machine died under it): planning and rendering only.
bool canRequeue(JobState from);

// What a finished job made: the video and its caption files in the job's own folder.
struct VideoJobResult {
    QString file;      // the MP4's path
    double length = 0; // seconds
    qint64 bytes = 0;
    QStringList captionFiles; // paths, in the order srt, vtt
    QStringList warnings;     // what the render went on without

    Json toJson() const;
    static VideoJobResult fromJson(const Json& object);
};

// One video asked for, from the request to its file.
struct VideoJob {
    QString id;        // "vid_" and 20 lower-case hexadecimal digits
    QString createdAt; // UTC, ISO 8601 to the millisecond: "2026-12-20T18:30:00.123Z"
    JobState state = JobState::Queued;
    double progress = 0; // 0 to 1
    QString step;        // what is being done now, as the render says it
    QString error;       // why it failed; "interrupted" when the process ended under it
    VideoRequest request;
    std::optional<VideoJobResult> result; // once done

    // The job as the API answers it: "id", "state", "created_at", "progress", "step", "error"
    // (null unless failed), "request", "result" (null until done: "file", "length", "bytes",
    // "captions" (paths), "warnings").
    Json toJson() const;
};

} // namespace corvena
