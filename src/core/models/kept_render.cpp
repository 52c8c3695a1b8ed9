/*
 * Converts a kept render to JSON and back; both directions must use the same member names, or a
 * saved value is lost on reading.
 */
#include "kept_render.h"

#include "json/json_fields.h"

namespace corvena {

Json KeptRender::toJson() const {
    Json object = Json::object();
    object["path"] = json::toStd(path);
    object["format"] = json::toStd(format);
    object["captions"] = json::toStd(captions);
    object["runtime"] = json::toStd(runtime);
    object["seconds"] = seconds;
    object["bytes"] = bytes;
    object["madeAt"] = json::toStd(madeAt);
    return object;
}

KeptRender KeptRender::fromJson(const Json& object) {
    json::requireObject(object, "render");
    KeptRender render;
    render.path = json::string(object, "path", QString());
    // An absent format or captions member keeps the default set in the struct, so changing that
    // default also changes how such stored renders are read.
    render.format = json::string(object, "format", render.format);
    render.captions = json::string(object, "captions", render.captions);
    render.runtime = json::string(object, "runtime", QString());
    render.seconds = json::number(object, "seconds", 0);
    render.bytes = json::optTruncated(object, "bytes").value_or(0);
    render.madeAt = json::string(object, "madeAt", QString());
    return render;
}

} // namespace corvena
