#include "remotion_props.h"

#include "render/ffmpeg_arguments.h"

#include <QRegularExpression>

#include <cmath>

namespace corvena::remotion {

namespace {

double rounded(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

} // namespace

std::optional<Json> chartData(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("[·,|/]|\\s-\\s"));
    QStringList pieces;
    for (const QString& piece : text.split(separators)) {
        if (!piece.trimmed().isEmpty())
            pieces << piece.trimmed();
    }
    if (pieces.size() < 2)
        return std::nullopt;
    pieces = pieces.mid(0, 6);
    const auto n = pieces.size();
    Json points = Json::array();
    for (qsizetype j = 0; j < n; ++j) {
        Json point = Json::object();
        point["label"] = json::toStd(pieces[j]);
        point["value"] = std::lround(double(n - j) * 100.0 / double(n));
        points.push_back(std::move(point));
    }
    return points;
}

Json sceneToCut(int i, const RenderEntry& entry, double start, double length) {
    Json cut = Json::object();
    cut["id"] = "cut_" + std::to_string(i);
    cut["source"] = "";
    cut["in_seconds"] = rounded(start, 3);
    cut["out_seconds"] = rounded(start + length, 3);
    cut["accentColor"] = json::toStd(QStringLiteral("#") + ffmpeg::normHex(entry.accent).mid(2));

    const QString type = entry.type.value_or(QStringLiteral("text_card"));
    const QString headline = entry.headline;
    if (type == QLatin1String("stat_card")) {
        cut["type"] = "stat_card";
        cut["stat"] = json::toStd(headline.isEmpty() ? QStringLiteral("—") : headline);
        cut["subtitle"] = json::toStd(entry.subtitle);
    } else if (type == QLatin1String("hero_title")) {
        cut["type"] = "hero_title";
        cut["text"] = json::toStd(headline);
        cut["heroSubtitle"] = json::toStd(entry.subtitle);
    } else {
        std::optional<Json> points;
        if (type == QLatin1String("bar_chart") || type == QLatin1String("pie_chart")) {
            if (entry.chartData.is_array() && !entry.chartData.empty())
                points = entry.chartData;
            else
                points = chartData(entry.subtitle);
        }
        if (points) {
            cut["type"] = json::toStd(type);
            cut["title"] = json::toStd(headline);
            cut["chartData"] = std::move(*points);
            cut["showValues"] = true;
        } else {
            cut["type"] = "text_card";
            cut["text"] = json::toStd(headline.isEmpty() ? entry.subtitle : headline);
        }
    }
    if (entry.imageUrl && !entry.imageUrl->isEmpty()) {
        cut["backgroundImage"] = json::toStd(*entry.imageUrl);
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

} // namespace corvena::remotion
