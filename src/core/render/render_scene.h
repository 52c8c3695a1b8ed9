#pragma once

#include "models/accent_palette.h"
#include "rgb_colour.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvena {

// One scene of a render, as the request reader made it: every value checked and of its kind,
// so a renderer only draws and narrates it. Texts are trimmed. It holds no JSON: the renderers
// never see the request's text.
struct RenderScene {
    struct ChartPoint {
        QString label;
        double value = 0;
        bool operator==(const ChartPoint&) const = default;
    };

    // Ten minutes: longer than any scene of an explainer.
    static constexpr int maxSceneSeconds = 600;

    std::optional<QString> type; // absent: "" for FFmpeg and the native painter, "text_card"
                                 // for the composer
    QString title;
    QString headline; // "headline", else "title", else ""
    QString subtitle;
    double seconds = 4;
    RgbColour accent{accentPalette[0]}; // cyan when the request gives none
    QList<ChartPoint> chartData;
    QString imageUrl;   // the photo's address; empty: none
    QString videoUrl;   // a video file's path, played behind the card in place of the photo
    bool motion = true; // the scene's own "Motion" switch (the render's has the last word)
    // The language the card's texts are written in (TextLanguage), "" when they do not tell.
    // The card's face follows it; the narration's voice is chosen from the spoken text among
    // the voices installed.
    QString language;
};

} // namespace corvena
