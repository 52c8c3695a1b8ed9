/*
 * Offers video jobs as two tools: one submits a job and may wait for it, the other looks a job up
 * by id. Both reach the job service through JobAccess and answer with the job's JSON, whose shape
 * jobSchema() declares. A waiting call reports through a JobFollower, which turns the service's
 * change signals into progress messages and one finished signal that the coroutine awaits. The
 * call then reads the job again, because the copy it got on submitting is out of date by that
 * time.
 */
#include "job_tools.h"

#include "jobs/job_service.h"
#include "jobs/job_store.h"
#include "jobs/video_job.h"
#include "jobs/video_request.h"
#include "models/music_bed.h"
#include "plan_tools.h"
#include "platform/errors.h"
#include "render/render_result.h"

#include <qcoro/qcorosignal.h>

namespace corvena::mcp {

namespace {

// Works on its own copy, so a shared schema can be given a description that suits one place; an
// existing description is replaced.
Json described(Json schema, const char* description) {
    schema["description"] = description;
    return schema;
}

// What the job is doing, as a progress message.
QString stepOf(const VideoJob& job) {
    // Every state returns from the switch, and the line after it serves only a value outside the
    // enumeration. Planning and rendering fall back to the state's name while no step has been
    // set, so the message is never blank for want of a step.
    switch (job.state) {
    case JobState::Queued:
        return QStringLiteral("%1 queued: %2").arg(job.id, job.step);
    case JobState::Planning:
    case JobState::Rendering:
        return job.step.isEmpty() ? jobStateName(job.state) : job.step;
    case JobState::Done:
        return QStringLiteral("Done: %1").arg(job.result ? job.result->file : QString());
    case JobState::Failed:
        return QStringLiteral("Failed: %1").arg(job.error);
    case JobState::Cancelled:
        return QStringLiteral("Cancelled");
    }
    return job.step;
}

// Only the structured part is filled here. Its members must keep matching jobSchema(), which both
// tools declare as their output.
ToolResult jobResult(const VideoJob& job) {
    ToolResult result;
    result.structured = job.toJson();
    return result;
}

} // namespace

// The service is looked up when a tool is called, not when it is built, so a tool can exist
// without one and then fails with an error the client can read.
JobService& JobAccess::service() const {
    if (!jobs)
        throw ToolError(unavailable, ErrorCode::StoreUnavailable);
    return *jobs;
}

// Shared by both tools, so a client can handle either answer with the same code. A change to the
// job's JSON has to be repeated here.
Json jobSchema() {
    Json result = Json::object();
    // The member is present from the start and null until there is a video, hence the two types.
    result["type"] = Json::array({"object", "null"});
    result["description"] = "the video once done, else null";
    result["properties"] = Json{
        {"file", Json{{"type", "string"}, {"description", "the MP4 file's path"}}},
        {"length", Json{{"type", "number"}, {"description", "seconds"}}},
        {"bytes", Json{{"type", "integer"}}},
        {"captions", Json{{"type", "array"},
                          {"items", Json{{"type", "string"}}},
                          {"description", "the caption files' paths"}}},
        {"warnings", Json{{"type", "array"}, {"items", Json{{"type", "string"}}}}},
    };
    Json schema = Json::object();
    schema["type"] = "object";
    schema["properties"] = Json{
        {"id", Json{{"type", "string"}, {"description", "what video_status takes"}}},
        {"state",
         Json{{"type", "string"},
              {"enum", {"queued", "planning", "rendering", "done", "failed", "cancelled"}}}},
        {"created_at", Json{{"type", "string"}}},
        {"progress", Json{{"type", "number"}, {"minimum", 0}, {"maximum", 1}}},
        {"step", Json{{"type", "string"}, {"description", "what is being done now"}}},
        {"error", Json{{"type", Json::array({"string", "null"})},
                       {"description", "why it failed, else null"}}},
        {"request", Json{{"type", "object"}, {"description", "what was asked for"}}},
        {"result", std::move(result)},
    };
    // All eight members are required: a missing error or result is expressed as null, not by
    // leaving the member out.
    schema["required"] = Json::array(
        {"id", "state", "created_at", "progress", "step", "error", "request", "result"});
    return schema;
}

JobFollower::JobFollower(JobService& jobs, QString id,
                         std::function<void(const VideoJob&)> onChange)
    : m_id(std::move(id))
    , m_onChange(std::move(onChange)) {
    // Only changes after this point are seen, so whoever creates a follower must also check
    // whether the job has already ended. Using this object as the receiver ends the connection
    // when it is destroyed.
    connect(&jobs, &JobService::jobChanged, this, &JobFollower::changed);
}

void JobFollower::changed(const VideoJob& job) {
    // The signal carries the changes of every job, so others are filtered out by id. Nothing is
    // reported once following has ended.
    if (m_ended || job.id != m_id)
        return;
    // The callback sees the final state too, and sees it before finished() is emitted.
    if (m_onChange)
        m_onChange(job);
    if (isFinal(job.state))
        stop();
}

// May be called by a final change, by a cancel or by a caller who finds the job already over. The
// first call wins, so finished() is emitted at most once.
void JobFollower::stop() {
    if (m_ended)
        return;
    // Set before the signal, so a slot that calls back into stop() or asks ended() already finds
    // the follower ended.
    m_ended = true;
    Q_EMIT finished();
}

MakeVideoTool::MakeVideoTool(JobAccess jobs)
    : m_jobs(std::move(jobs)) {}

QString MakeVideoTool::description() const {
    return QStringLiteral(
        "Makes an MP4 explainer video, narrated and captioned, from a one-line \"brief\" (planned "
        "by the local language model first) or from a \"plan\" (scene entries, as plan_video "
        "gives them). The video is a job: the answer names its id, and once done its file "
        "(result.file) with SubRip and WebVTT captions beside it. With a progress token, or "
        "\"wait\": true, the call reports the job's progress and answers when the video is done "
        "(often a minute or more); otherwise it answers at once and video_status follows the "
        "job. Cancelling a call that waits cancels its video too: a client that gives up on "
        "long calls should pass \"wait\": false.");
}

// No member is marked as required, because a brief, a plan or the sample flag alone can each start
// a video; the descriptions explain the choice. Runtimes, formats, caption styles and music limits
// are taken from the option classes, so the schema follows them when they change. Apart from
// "wait", the members are the ones handed on to VideoRequest::fromJson().
Json MakeVideoTool::inputSchema() const {
    const auto text = [](const char* description) {
        return Json{{"type", "string"}, {"description", description}};
    };
    const auto flag = [](const char* description) {
        return Json{{"type", "boolean"}, {"description", description}};
    };
    Json captionFormat = Json{{"type", "string"}, {"enum", {"srt", "vtt"}}};
    Json properties = Json::object();
    properties["brief"] = Json{{"type", "string"},
                               {"minLength", 1},
                               {"maxLength", 4000},
                               {"description", "what the video explains, in one line; give a "
                                               "brief or a plan"}};
    properties["plan"] = described(planSchema(), "the scenes to render, in order (plan_video's "
                                                 "plan, edited or not); give a brief or a plan");
    properties["sample"] =
        flag("make the built-in sample plan when the language model gives no plan for the brief "
             "(with neither brief nor plan: make the sample plan)");
    properties["runtime"] = Json{{"type", "string"},
                                 {"enum", json::stringArray(VideoOptions::runtimes())},
                                 {"description", "the renderer; native (the default) paints the "
                                                 "studio's cards, charts and photos"}};
    properties["format"] = Json{{"type", "string"},
                                {"enum", json::stringArray(RenderOptions::formats())},
                                {"description", "the frame: 16:9 (the default), 9:16 or 1:1; "
                                                "native or ffmpeg"}};
    properties["captions"] = Json{{"type", "array"},
                                  {"items", std::move(captionFormat)},
                                  {"uniqueItems", true},
                                  {"description", "the caption files beside the video (default "
                                                  "both; [] for none)"}};
    properties["burn_captions"] = flag("draw the captions into the frames; native or ffmpeg");
    properties["caption_style"] =
        Json{{"type", "string"},
             {"enum", json::stringArray(RenderOptions::captionStyles())},
             {"description", "burned captions: plain (the default), or words, the word being "
                             "said in the scene's accent"}};
    properties["motion"] = flag("charts build, numbers count up and photos drift (default true; "
                                "false: still cards); native only");
    properties["voice"] = text("the narration voice, a name list_voices gives");
    properties["language"] =
        text("the plan's language (ja, German, ...); the brief's own when absent");
    properties["music"] = text("an audio file laid under the narration, an absolute path");
    properties["music_level"] =
        Json{{"type", "number"},
             {"minimum", MusicBed::minimumLevel},
             {"maximum", MusicBed::maximumLevel},
             {"description", "the music's level under the voice in dB (default -18)"}};
    properties["jobs"] = Json{{"type", "integer"},
                              {"minimum", 1},
                              {"maximum", 64},
                              {"description", "scenes narrated and encoded at a time (default: "
                                              "the number of cores, at most one per 700 MB of "
                                              "available memory and 7)"}};
    properties["wait"] = flag("answer when the video is done (default: when the call carries a "
                              "progress token)");
    Json schema = Json::object();
    schema["type"] = "object";
    schema["properties"] = std::move(properties);
    // Declares that unknown members are not accepted, so a new option must be listed above before
    // clients can send it.
    schema["additionalProperties"] = false;
    return schema;
}

Json MakeVideoTool::outputSchema() const {
    return jobSchema();
}

// Runs in order: read "wait", decode the rest, submit, then either answer at once or follow the
// job to its end. The arguments are taken by value and so live in the coroutine, but the ToolCall
// is a reference and must outlive every suspension.
QCoro::Task<ToolResult> MakeVideoTool::call(Json arguments, ToolCall& call) {
    JobService& jobs = m_jobs.service();
    // An explicit value wins over the default, so "wait": false answers at once even when the call
    // carries a progress token.
    const bool wait = json::optBool(arguments, "wait").value_or(call.wantsProgress());
    // Belongs to the tool and not to the job, so it is removed before the job's reader sees the
    // arguments.
    arguments.erase("wait");
    VideoRequest request;
    try {
        // The job API's own reader: the same members, the same checks, the same messages.
        request = VideoRequest::fromJson(arguments);
    } catch (const DecodeError& error) {
        // Turns the reader's error into the tool's kind of error, with message and code unchanged.
        throw ToolError(error.message(), error.code());
    }
    const VideoJob queued = jobs.submit(std::move(request)).job;
    if (!wait)
        co_return jobResult(queued);

    const QString id = queued.id;
    // Sent before following begins, so the client hears of the queued job even if no change comes
    // for a while.
    call.progress(0, stepOf(queued));
    JobFollower follower(jobs, id, [&call](const VideoJob& job) {
        // The end is the answer itself, which follows at once: a notification just before
        // it is one a client reading both in one go may have stopped listening for.
        if (!isFinal(job.state))
            call.progress(job.progress, stepOf(job));
    });
    // The client gave up on the answer: nobody else knows the job, so it stops too.
    call.setOnCancel([&jobs, &follower, id] {
        jobs.remove(id);
        follower.stop();
    });
    // It may have ended before the follower began.
    if (const auto now = jobs.job(id); !now || isFinal(now->state))
        follower.stop();
    // finished() is not repeated for late listeners: awaiting it after the follower has ended
    // would never resume.
    if (!follower.ended())
        co_await qCoro(&follower, &JobFollower::finished);
    // Cleared before the follower goes out of scope, or a late cancel would reach a destroyed
    // object.
    call.setOnCancel({});
    // The job may have been removed while this call waited, for instance by the cancel handler,
    // and then there is nothing to describe.
    const std::optional<VideoJob> final = jobs.job(id);
    if (!final)
        throw ToolError(QStringLiteral("the video job %1 is gone").arg(id), ErrorCode::NotFound);
    ToolResult result = jobResult(*final);
    if (final->state == JobState::Failed || final->state == JobState::Cancelled) {
        // Still the whole job, so the model sees what was asked and how far it got.
        result.isError = true;
        // All four values go in through one arg() call, so a "%2" inside the error text or the
        // JSON stays as it is; chained calls would replace it. The colon appears only with an
        // error text, so a cancelled job without one ends after its state.
        result.text =
            QStringLiteral("The video %1 %2%3\n%4")
                .arg(id, jobStateName(final->state),
                     final->error.isEmpty() ? QString() : QStringLiteral(": ") + final->error,
                     json::toQString(result.structured.dump()));
    }
    co_return result;
}

VideoStatusTool::VideoStatusTool(JobAccess jobs)
    : m_jobs(std::move(jobs)) {}

QString VideoStatusTool::description() const {
    return QStringLiteral(
        "Tells a video job's state (queued, planning, rendering, done, failed or cancelled), its "
        "progress from 0 to 1, the step it is at, why it failed, and once done its file "
        "(result.file), length, size and caption files.");
}

Json VideoStatusTool::inputSchema() const {
    Json schema = Json::object();
    schema["type"] = "object";
    schema["properties"] =
        Json{{"id", Json{{"type", "string"},
                         {"minLength", 1},
                         {"description", "the job's id, as make_video gave it"}}}};
    schema["required"] = Json::array({"id"});
    schema["additionalProperties"] = false;
    return schema;
}

Json VideoStatusTool::outputSchema() const {
    return jobSchema();
}

// Reads the job once and answers without waiting, so a client follows progress by calling again.
QCoro::Task<ToolResult> VideoStatusTool::call(Json arguments, ToolCall&) {
    JobService& jobs = m_jobs.service();
    // Both at() and get() throw unless the id is present and a string, as the schema demands.
    const QString id = json::toQString(arguments.at("id").get<std::string>());
    const std::optional<VideoJob> job = jobs.job(id);
    // Only an unknown id is an error here. A failed or cancelled job is an ordinary answer, with
    // the reason in its JSON, unlike in make_video, where it means the call itself did not
    // deliver.
    if (!job)
        throw ToolError(QStringLiteral("there is no video job %1").arg(id), ErrorCode::NotFound);
    co_return jobResult(*job);
}

} // namespace corvena::mcp
