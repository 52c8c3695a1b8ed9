#pragma once

#include "paint/scene_card_painter.h"
#include "render/render_scene.h"

namespace corvena {

// A render's scene as the card painter takes it: texts, accent, chart and language; the photo
// is loaded by its renderer (VideoFramePainter::videoCard makes it a video's card).
// `motion`: the render's switch, and-ed with the scene's own.
SceneCardValues videoCardValues(const RenderScene& scene, bool motion);

} // namespace corvena
