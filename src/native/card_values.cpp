/*
 * Copies a scene's fields into the values the card painter takes, without loading any picture.
 */
#include "card_values.h"

namespace corvena {

SceneCardValues videoCardValues(const RenderScene& scene, bool motion) {
    SceneCardValues values;
    values.type = scene.type.value_or(QString());
    values.title = scene.title;
    values.headline = scene.headline;
    values.subtitle = scene.subtitle;
    values.accent = QColor::fromRgb(scene.accent.rgb());
    for (const RenderScene::ChartPoint& point : scene.chartData)
        values.chart << MiniBarPoint{point.label, point.value};
    // A video URL alone counts as an image, so hasImage can be true while values.image is still
    // empty.
    values.hasImage = !scene.imageUrl.isEmpty() || !scene.videoUrl.isEmpty();
    values.language = scene.language;
    values.motion = motion && scene.motion;
    return values;
}

} // namespace corvena
