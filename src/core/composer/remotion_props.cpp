/*
 * Turns the render's scenes into the JSON text that the composer project reads: a list of timed
 * cuts plus one narration track. propsFile walks the scenes with a running start time, has
 * sceneToCut build a cut for each, and wraps the list with props before serialising it. sceneToCut
 * picks the cut's shape from the scene's type and falls back to a plain text card. Chart points
 * come from the scene itself or, failing that, are derived from its subtitle. Nothing is kept
 * between calls.
 */
#include "remotion_props.h"

#include <QRegularExpression>

#include <cmath>

namespace corvena::remotion {

namespace {

double rounded(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// "#" and six upper-case hex digits: CSS reads either case, and the default accent has always
// been written so.
std::string cssColour(RgbColour colour) {
    return json::toStd(QStringLiteral("#") + colour.hex());
}

// A whole number as an integer (37, not 37.0), as a request's own points were passed on.
Json number(double value) {
    constexpr double exact = 9007199254740992.0; // 2^53: every integer below is a double
    // Infinity equals its own truncation, so the size test is also what keeps it out of the
    // integer cast; NaN fails the first test.
    if (std::trunc(value) == value && std::abs(value) < exact)
        return Json(std::int64_t(value));
    return Json(value);
}

Json points(const QList<RenderScene::ChartPoint>& data) {
    Json written = Json::array();
    for (const RenderScene::ChartPoint& point : data) {
        Json object = Json::object();
        object["label"] = json::toStd(point.label);
        object["value"] = number(point.value);
        written.push_back(std::move(object));
    }
    return written;
}

// Values fall evenly by position: three pieces give 100, 67 and 33. They express order only, not
// quantities read from the text.
QList<RenderScene::ChartPoint> derivedPoints(const QString& text) {
    // A hyphen separates only with whitespace on both sides, so "e-bikes" stays one label.
    static const QRegularExpression separators(QStringLiteral("[·,|/]|\\s-\\s"));
    QStringList pieces;
    for (const QString& piece : text.split(separators)) {
        if (!piece.trimmed().isEmpty())
            pieces << piece.trimmed();
    }
    // One piece makes no comparison; callers take the empty list to mean no chart.
    if (pieces.size() < 2)
        return {};
    // Cut before n is taken, so the values are spread over the kept pieces: eight pieces still end
    // at 17, not 38.
    pieces = pieces.mid(0, 6);
    const auto n = pieces.size();
    QList<RenderScene::ChartPoint> derived;
    for (qsizetype j = 0; j < n; ++j)
        derived << RenderScene::ChartPoint{pieces[j],
                                           double(std::lround(double(n - j) * 100.0 / double(n)))};
    return derived;
}

} // namespace

std::optional<Json> chartData(const QString& text) {
    const QList<RenderScene::ChartPoint> derived = derivedPoints(text);
    if (derived.isEmpty())
        return std::nullopt;
    return points(derived);
}

Json sceneToCut(int i, const RenderScene& scene, double start, double length) {
    Json cut = Json::object();
    cut["id"] = "cut_" + std::to_string(i);
    cut["source"] = "";
    cut["in_seconds"] = rounded(start, 3);
    // Rounded from the same unrounded sum that propsFile carries forward, so this end equals the
    // next cut's start.
    cut["out_seconds"] = rounded(start + length, 3);
    cut["accentColor"] = cssColour(scene.accent);

    const QString type = scene.type.value_or(QStringLiteral("text_card"));
    const QString headline = scene.headline;
    if (type == QLatin1String("stat_card")) {
        cut["type"] = "stat_card";
        cut["stat"] = json::toStd(headline.isEmpty() ? QStringLiteral("—") : headline);
        cut["subtitle"] = json::toStd(scene.subtitle);
    } else if (type == QLatin1String("hero_title")) {
        cut["type"] = "hero_title";
        cut["text"] = json::toStd(headline);
        cut["heroSubtitle"] = json::toStd(scene.subtitle);
    } else {
        QList<RenderScene::ChartPoint> chart;
        if (type == QLatin1String("bar_chart") || type == QLatin1String("pie_chart"))
            chart = scene.chartData.isEmpty() ? derivedPoints(scene.subtitle) : scene.chartData;
        // A chart type without points, like an unknown type, becomes a text card.
        if (!chart.isEmpty()) {
            cut["type"] = json::toStd(type);
            cut["title"] = json::toStd(headline);
            cut["chartData"] = points(chart);
            cut["showValues"] = true;
        } else {
            cut["type"] = "text_card";
            cut["text"] = json::toStd(headline.isEmpty() ? scene.subtitle : headline);
        }
    }
    if (!scene.imageUrl.isEmpty()) {
        cut["backgroundImage"] = json::toStd(scene.imageUrl);
        cut["backgroundOverlay"] = 0.55;
    }
    return cut;
}

Json props(Json cuts) {
    Json object = Json::object();
    object["cuts"] = std::move(cuts);
    object["audio"] = {{"narration", {{"src", "studio_narration.wav"}}}};
    return object;
}

QByteArray propsFile(const QList<RenderScene>& scenes, const QList<double>& lengths) {
    Json cuts = Json::array();
    double start = 0;
    // Stops at the shorter list, so a scene without a length gets no cut.
    for (qsizetype i = 0; i < scenes.size() && i < lengths.size(); ++i) {
        cuts.push_back(sceneToCut(int(i), scenes[i], start, lengths[i]));
        start += lengths[i];
    }
    return QByteArray::fromStdString(props(std::move(cuts)).dump());
}

} // namespace corvena::remotion
