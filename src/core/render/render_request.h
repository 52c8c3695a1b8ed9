#pragma once

#include "json/json_fields.h"
#include "models/scene.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvena {

// One scene entry of a render request, read strictly: a value of the wrong kind throws
// DecodeError. Texts are trimmed.
struct RenderEntry {
    // Ten minutes: longer than any scene of an explainer.
    static constexpr int maxSceneSeconds = 600;

    QString title;
    std::optional<QString> type; // absent: "" for FFmpeg, "text_card" for Remotion
    QString headline;            // "headline", else "title", else ""
    QString subtitle;
    double seconds = 4;
    std::optional<QString> accent;
    Json chartData; // null when absent; passed to the composer unchanged
    std::optional<QString> imageUrl;

    static RenderEntry fromJson(const Json& entry);
};

// The whole request: a JSON array of entries.
QList<RenderEntry> parseRenderRequest(const Json& request);

// A render request as `corvena render` reads it, from a file or any other text named `what`:
// JSON within the nesting limit, an array, every entry read by parseRenderRequest, so a bad
// request is named before anything renders. Throws DecodeError with the message to show.
Json readRenderRequest(const QByteArray& text, const QString& what);
// The same checks over a value already parsed (a member of a larger JSON text).
void checkRenderRequest(const Json& request, const QString& what);

// The request entry the studio sends for a scene: "title", "type", "headline", "subtitle",
// "seconds", "accent" (six lower-case hex digits), then "chartData" and "imageUrl" when present.
Json renderEntry(const Scene& scene);
Json renderRequest(const QList<Scene>& scenes);

} // namespace corvena
