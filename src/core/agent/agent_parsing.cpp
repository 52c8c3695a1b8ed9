/*
 * Turns a model's free text into scenes, chart points or a revised scene. Both answer readers cut
 * out the outermost bracketed span, so prose or code fences around it do no harm, then decode it
 * and pick fields by name. An unusable plan comes back as an empty list for the caller to judge,
 * while an unusable revision throws here. No state is kept between calls.
 */
#include "agent_parsing.h"

#include "json/json_reader.h"
#include "models/accent_palette.h"
#include "platform/errors.h"

#include <algorithm>
#include <optional>
#include <string>

namespace corvena {

namespace {

// The span from the first open to the last close character, inclusive.
std::optional<std::string> span(const std::string& text, char open, char close) {
    const auto first = text.find(open);
    const auto last = text.rfind(close);
    // A close character before the first open one, as in "] [", also counts as no span; the
    // unsigned length below would wrap around otherwise.
    if (first == std::string::npos || last == std::string::npos || first >= last)
        return std::nullopt;
    // In "Here: [1, 2] ok" the brackets stand at 6 and 11, so six characters are taken.
    return text.substr(first, last - first + 1);
}

// Parses without exceptions so a model's malformed answer costs no unwinding.
std::optional<Json> decode(const std::string& text) {
    return json::tryParse(text);
}

} // namespace

QList<ChartDatum> parseChartData(const Json& value) {
    QList<ChartDatum> points;
    if (!value.is_array())
        return points;
    for (const Json& element : value) {
        // Elements that are not objects are dropped, so the result can be shorter than the array.
        if (element.is_object())
            points.append(ChartDatum::fromJson(element));
    }
    return points;
}

QList<Scene> parseScenes(const QString& answer) {
    const auto text = span(answer.toStdString(), '[', ']');
    if (!text)
        return {};
    const auto array = decode(*text);
    if (!array || !array->is_array())
        return {};

    QList<Scene> scenes;
    double sum = 0;
    int position = 0;
    for (const Json& element : *array) {
        // Counted before the object check, so ids, default titles and accents follow the place in
        // the answer: [{}, 7, {}] gives gen_0 and gen_2, titled "Scene 1" and "Scene 3".
        const int i = position++;
        if (!element.is_object())
            continue;
        // Keeps every scene between 1 and 15 seconds whatever the model wrote: 0 becomes 1, 40
        // becomes 15, and a missing value counts as 4.
        const double seconds = std::clamp(json::number(element, "seconds", 4), 1.0, 15.0);
        Scene scene;
        scene.id = QStringLiteral("gen_%1").arg(i);
        scene.type = json::string(element, "type", QStringLiteral("text_card"));
        scene.title = json::string(element, "title", QStringLiteral("Scene %1").arg(i + 1));
        scene.accent = accentPalette[static_cast<size_t>(i) % accentPalette.size()];
        scene.headline = json::string(element, "headline", QString());
        scene.subtitle = json::string(element, "subtitle", QString());
        const Json* points = json::member(element, "data");
        if (!points)
            points = json::member(element, "chartData");
        if (points)
            scene.chartData = parseChartData(*points);
        scene.imageQuery = json::string(element, "image", QString()).trimmed();
        // Each scene starts where the last kept one ended, so lengths of 4 and 6 give 0 to 4 and 4
        // to 10; skipped elements leave no gap.
        scene.startSeconds = sum;
        sum += seconds;
        scene.endSeconds = sum;
        scenes.append(std::move(scene));
    }
    return scenes;
}

Scene readRevision(const Scene& scene, const QString& answer) {
    const auto text = span(answer.toStdString(), '{', '}');
    if (!text)
        throw OllamaException(QStringLiteral("Model returned no usable revision"));
    const auto object = decode(*text);
    if (!object || !object->is_object())
        throw OllamaException(QStringLiteral("Model revision was not valid JSON"));

    // Only texts with something other than white space enter the changes, so a blank answer cannot
    // wipe a headline or subtitle.
    SceneChanges changes;
    if (const auto headline = json::optString(*object, "headline");
        headline && !headline->trimmed().isEmpty())
        changes.headline = headline->trimmed();
    if (const auto subtitle = json::optString(*object, "subtitle");
        subtitle && !subtitle->trimmed().isEmpty())
        changes.subtitle = subtitle->trimmed();
    return scene.copyWith(changes);
}

} // namespace corvena
