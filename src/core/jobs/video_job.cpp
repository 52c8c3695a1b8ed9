/*
 * Names job states, rules on which state may follow which, and turns jobs and their results into
 * JSON. Two tables carry the state knowledge: one pairs each state with its text and is searched
 * in both directions, the other is indexed by the state before and the state after. A job's JSON
 * nests its request and its result, each written by its own toJson. A result can also be read
 * back, through strict readers that throw on a member of the wrong kind.
 */
#include "video_job.h"

#include "platform/errors.h"

#include <array>

namespace corvena {

namespace {

// A state without a row here would get an empty name, and a text without one gives no state. The
// match is exact, so "Done" is not "done".
constexpr std::array<std::pair<JobState, const char*>, 6> stateNames{{
    {JobState::Queued, "queued"},
    {JobState::Planning, "planning"},
    {JobState::Rendering, "rendering"},
    {JobState::Done, "done"},
    {JobState::Failed, "failed"},
    {JobState::Cancelled, "cancelled"},
}};

// Each row: the states a job may be written in next, by the state it is in now, in the order
// of the enum.
constexpr std::array<std::array<bool, 6>, 6> moves{{
    //  queued planning rendering done  failed cancelled
    {{false, true, true, false, false, true}},    // queued
    {{false, true, true, false, true, true}},     // planning
    {{false, false, true, true, true, true}},     // rendering
    {{false, false, false, false, false, false}}, // done
    {{false, false, false, false, false, false}}, // failed
    {{false, false, false, false, false, false}}, // cancelled
}};

Json texts(const QStringList& list) {
    Json array = Json::array();
    for (const QString& text : list)
        array.push_back(json::toStd(text));
    return array;
}

// A missing or null member gives an empty list, but a single entry that is not a string, as in
// ["a.srt", 5], throws for the whole list.
QStringList textsOf(const Json& object, const char* key) {
    QStringList list;
    if (const Json* array = json::optArray(object, key)) {
        for (const Json& text : *array) {
            if (!text.is_string())
                throw DecodeError(QStringLiteral("\"%1\" holds a value that is not a text")
                                      .arg(QString::fromLatin1(key)));
            list << json::toQString(text.get<std::string>());
        }
    }
    return list;
}

} // namespace

QString jobStateName(JobState state) {
    for (const auto& [value, name] : stateNames) {
        if (value == state)
            return QString::fromLatin1(name);
    }
    return {};
}

std::optional<JobState> jobStateNamed(const QString& name) {
    for (const auto& [value, text] : stateNames) {
        if (name == QLatin1String(text))
            return value;
    }
    return std::nullopt;
}

bool isFinal(JobState state) {
    return state == JobState::Done || state == JobState::Failed || state == JobState::Cancelled;
}

bool canMove(JobState from, JobState to) {
    // The enum's values are the indexes, so its order must stay that of the rows and columns:
    // Planning is 1 and Done is 3, and row 1, column 3 is false, so a planned job has to render
    // before it is done.
    return moves.at(std::size_t(from)).at(std::size_t(to));
}

bool canRequeue(JobState from) {
    return from == JobState::Planning || from == JobState::Rendering;
}

Json VideoJobResult::toJson() const {
    Json object = Json::object();
    object["file"] = json::toStd(file);
    object["length"] = length;
    object["bytes"] = bytes;
    object["captions"] = texts(captionFiles);
    object["warnings"] = texts(warnings);
    return object;
}

VideoJobResult VideoJobResult::fromJson(const Json& object) {
    json::requireObject(object, "job result");
    VideoJobResult result;
    result.file = json::string(object, "file", QString());
    result.length = json::number(object, "length", 0);
    result.bytes = json::optTruncated(object, "bytes").value_or(0);
    result.captionFiles = textsOf(object, "captions");
    result.warnings = textsOf(object, "warnings");
    return result;
}

Json VideoJob::toJson() const {
    Json object = Json::object();
    object["id"] = json::toStd(id);
    object["state"] = json::toStd(jobStateName(state));
    object["created_at"] = json::toStd(createdAt);
    object["progress"] = progress;
    object["step"] = json::toStd(step);
    // The state decides, not the text: an error left in a job that has not failed is answered as
    // null.
    object["error"] = state == JobState::Failed ? Json(json::toStd(error)) : Json(nullptr);
    object["request"] = request.toJson();
    object["result"] = result ? result->toJson() : Json(nullptr);
    return object;
}

} // namespace corvena
