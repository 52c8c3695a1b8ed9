/*
 * Converts between the studio's scenes and the JSON array that asks for a render. Reading walks
 * the array entry by entry, building typed scenes and stopping with DecodeError at the first bad
 * value, the scene's number put before the message. Checking is that same reading with the scenes
 * thrown away, so the two cannot disagree. Writing leaves out empty chart, image and video fields
 * and motion that is on, which the reader fills in again.
 */
#include "render_request.h"

#include "json/json_reader.h"
#include "language/text_language.h"
#include "platform/errors.h"

#include <cmath>

namespace corvena {

namespace {

// Keeps an absent text apart from a blank one: "  " comes back as a present, empty string.
std::optional<QString> trimmed(const Json& entry, const char* key) {
    auto text = json::optString(entry, key);
    if (text)
        *text = text->trimmed();
    return text;
}

// The texts the card shows, in the order it shows them.
QString cardText(const RenderScene& scene) {
    return scene.title + QLatin1Char(' ') + scene.headline + QLatin1Char(' ') + scene.subtitle;
}

} // namespace

RenderScene readRenderScene(const Json& entry) {
    json::requireObject(entry, "render entry");
    RenderScene scene;
    scene.title = trimmed(entry, "title").value_or(QString());
    scene.type = trimmed(entry, "type");
    const auto headline = trimmed(entry, "headline");
    // Only an absent headline takes the title; a blank one stays empty.
    scene.headline = headline ? *headline : scene.title;
    scene.subtitle = trimmed(entry, "subtitle").value_or(QString());
    // NaN compares false with both bounds, so the finite test below is what stops it; 0 and 600
    // themselves pass.
    scene.seconds = json::number(entry, "seconds", 4);
    // A length past any scene's (1e9 rendered until killed, and its frame count overflowed an
    // int) or one that is no length at all is refused before any renderer starts.
    if (!std::isfinite(scene.seconds) || scene.seconds < 0 ||
        scene.seconds > RenderScene::maxSceneSeconds)
        throw DecodeError(QStringLiteral("\"seconds\" is not a scene length (0 to %1 seconds)")
                              .arg(RenderScene::maxSceneSeconds));
    // An absent accent keeps the palette's default, but a blank one is refused for lacking six
    // digits.
    if (const auto accent = trimmed(entry, "accent")) {
        // Checked here so a bad colour is named before any tool runs, not reported by FFmpeg.
        const auto colour = RgbColour::fromHex(*accent);
        if (!colour)
            throw DecodeError(
                QStringLiteral("\"accent\" is not a colour (six hexadecimal digits RRGGBB)"));
        scene.accent = *colour;
    }
    if (const Json* points = json::optArray(entry, "chartData")) {
        for (const Json& point : *points) {
            const ChartDatum datum = ChartDatum::fromJson(point);
            scene.chartData << RenderScene::ChartPoint{datum.label, datum.value};
        }
    }
    scene.imageUrl = trimmed(entry, "imageUrl").value_or(QString());
    scene.videoUrl = trimmed(entry, "videoUrl").value_or(QString());
    scene.motion = json::optBool(entry, "motion").value_or(true);
    // Must follow the title, headline and subtitle, which cardText reads from the scene.
    scene.language = TextLanguage::detect(cardText(scene));
    return scene;
}

QList<RenderScene> parseRenderRequest(const Json& request) {
    if (!request.is_array())
        throw DecodeError(QStringLiteral("the render request is not a JSON array"));
    QList<RenderScene> scenes;
    for (const Json& entry : request) {
        // Counts the scenes already read, so with one in the list a failing entry is "scene 2".
        const QString scene = QStringLiteral("scene %1").arg(scenes.size() + 1);
        if (!entry.is_object())
            throw DecodeError(scene + QStringLiteral(" is not a JSON object"));
        try {
            scenes.append(readRenderScene(entry));
        } catch (const DecodeError& error) {
            throw DecodeError(scene + QStringLiteral(": ") + error.message());
        }
    }
    return scenes;
}

Json readRenderRequest(const QByteArray& text, const QString& what) {
    Json request = json::parse(text, what);
    checkRenderRequest(request, what);
    return request;
}

void checkRenderRequest(const Json& request, const QString& what) {
    // Tested here as well so that the message names `what`, which parseRenderRequest does not
    // know.
    if (!request.is_array())
        throw DecodeError(QStringLiteral("%1 is not a JSON array of scenes").arg(what));
    // Run only for what it throws.
    parseRenderRequest(request);
}

Json renderEntry(const Scene& scene) {
    Json entry = Json::object();
    entry["title"] = json::toStd(scene.title);
    entry["type"] = json::toStd(scene.type);
    entry["headline"] = json::toStd(scene.headline);
    entry["subtitle"] = json::toStd(scene.subtitle);
    // The request carries a length, not a position: a scene from 4.5 to 7 sends 2.5.
    entry["seconds"] = scene.endSeconds - scene.startSeconds;
    // RgbColour drops the alpha, so 0xFF22D3EE is sent as "22d3ee", a form fromHex accepts.
    entry["accent"] = json::toStd(RgbColour(scene.accent).hex().toLower());
    if (!scene.chartData.isEmpty()) {
        Json points = Json::array();
        for (const ChartDatum& point : scene.chartData)
            points.push_back(point.toJson());
        entry["chartData"] = std::move(points);
    }
    if (!scene.imageUrl.isEmpty())
        entry["imageUrl"] = json::toStd(scene.imageUrl);
    if (!scene.videoUrl.isEmpty())
        entry["videoUrl"] = json::toStd(scene.videoUrl);
    // Sent only when off, since the reader takes an absent "motion" as on.
    if (!scene.motion)
        entry["motion"] = false;
    return entry;
}

Json renderRequest(const QList<Scene>& scenes) {
    Json request = Json::array();
    for (const Scene& scene : scenes)
        request.push_back(renderEntry(scene));
    return request;
}

} // namespace corvena
