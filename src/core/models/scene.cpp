/*
 * Makes edited copies of a scene and converts scenes to and from JSON. Members left out on writing
 * are those whose absence fromJson reads back as the same value, so a new optional member needs
 * its rule on both sides. Editing leaves the original scene untouched.
 */
#include "scene.h"

namespace corvena {

bool Scene::isChart() const {
    return type == QLatin1String("bar_chart") || type == QLatin1String("pie_chart");
}

Scene Scene::copyWith(const SceneChanges& changes) const {
    // Starting from a full copy carries over id, type and title, which SceneChanges cannot name.
    Scene copy = *this;
    copy.startSeconds = changes.startSeconds.value_or(startSeconds);
    copy.endSeconds = changes.endSeconds.value_or(endSeconds);
    copy.accent = changes.accent.value_or(accent);
    copy.headline = changes.headline.value_or(headline);
    copy.subtitle = changes.subtitle.value_or(subtitle);
    copy.chartData = changes.chartData.value_or(chartData);
    copy.imageQuery = changes.imageQuery.value_or(imageQuery);
    // A set but empty value still replaces the old one, so passing an empty string removes the
    // photo, while an unset member keeps it.
    copy.imageUrl = changes.imageUrl.value_or(imageUrl);
    copy.videoUrl = changes.videoUrl.value_or(videoUrl);
    copy.motion = changes.motion.value_or(motion);
    return copy;
}

Json Scene::toJson() const {
    Json object = Json::object();
    object["id"] = json::toStd(id);
    object["type"] = json::toStd(type);
    object["title"] = json::toStd(title);
    object["start"] = startSeconds;
    object["end"] = endSeconds;
    // Written as an unsigned number: the default accent 0xFF22D3EE becomes 4280472558, too large
    // for a signed 32-bit integer.
    object["accent"] = accent;
    object["headline"] = json::toStd(headline);
    object["subtitle"] = json::toStd(subtitle);
    if (!chartData.isEmpty()) {
        Json points = Json::array();
        for (const ChartDatum& datum : chartData)
            points.push_back(datum.toJson());
        object["chartData"] = std::move(points);
    }
    if (!imageQuery.isEmpty())
        object["imageQuery"] = json::toStd(imageQuery);
    if (!imageUrl.isEmpty())
        object["imageUrl"] = json::toStd(imageUrl);
    if (!videoUrl.isEmpty())
        object["videoUrl"] = json::toStd(videoUrl);
    if (!motion)
        object["motion"] = false; // on unless turned off, as projects before it were
    return object;
}

Scene Scene::fromJson(const Json& object) {
    json::requireObject(object, "scene");
    // The fallbacks come from a default-built scene, so the header stays the one place that sets
    // them; a scene without times runs from 0 to 4 seconds.
    const Scene defaults;
    Scene scene;
    scene.id = json::string(object, "id", defaults.id);
    scene.type = json::string(object, "type", defaults.type);
    scene.title = json::string(object, "title", defaults.title);
    scene.startSeconds = json::number(object, "start", defaults.startSeconds);
    scene.endSeconds = json::number(object, "end", defaults.endSeconds);
    scene.accent = json::optLow32(object, "accent").value_or(defaults.accent);
    scene.headline = json::string(object, "headline", QString());
    scene.subtitle = json::string(object, "subtitle", QString());
    if (const Json* points = json::optArray(object, "chartData")) {
        for (const Json& point : *points) {
            // Entries that are not objects are skipped, and the points around them keep their
            // order.
            if (point.is_object())
                scene.chartData.append(ChartDatum::fromJson(point));
        }
    }
    scene.imageQuery = json::string(object, "imageQuery", QString());
    scene.imageUrl = json::string(object, "imageUrl", QString());
    scene.videoUrl = json::string(object, "videoUrl", QString());
    scene.motion = json::optBool(object, "motion").value_or(defaults.motion);
    return scene;
}

} // namespace corvena
