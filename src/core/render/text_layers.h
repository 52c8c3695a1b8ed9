#pragma once

#include "captions/caption_timing.h"
#include "render_scene.h"

#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>

namespace corvena {

// A scene card's texts and chart as transparent pictures of the whole frame, for a renderer
// that composites them itself (the FFmpeg runtime), so its cards wrap, shape and fall back
// to other faces exactly as the native ones do. Drawing needs QtGui, which the core does not
// link: the native renderer lends its painters (Renderer::textLayers).
class TextLayers {
public:
    // One picture, faded in from fadeStart over fadeLength seconds into its scene (a length
    // of 0: shown from the start).
    struct Layer {
        QString file;
        double fadeStart = 0;
        double fadeLength = 0;
    };
    struct Drawn {
        QSize frame;         // the format's frame in pixels
        QList<Layer> layers; // in drawing order
    };
    // A burned-in caption: a picture of the caption's band only, placed at `at` in the frame,
    // shown from start up to (not including) end, in seconds of its clip.
    struct Caption {
        QString file;
        QPoint at;
        double start = 0;
        double end = 0;
    };

    virtual ~TextLayers() = default;

    // The frame of a format ("16:9", "9:16", "1:1"); empty for another name.
    virtual QSize frameOf(const QString& format) const = 0;
    // Draws the scene's layers for the format into PNG files named pathPrefix + a layer's name
    // + ".png", laid out above the captions' band when captions are burned in. Throws
    // RenderException when a file cannot be written.
    virtual Drawn draw(const RenderScene& scene, const QString& format, bool burnCaptions,
                       const QString& pathPrefix) const = 0;
    // Draws the scene's cues (timed in its clip) as the native frame burns them in, into PNG
    // files named pathPrefix + a number + ".png"; with words, one picture for each word as it
    // is said, lit in the scene's accent. Throws RenderException when a file cannot be written.
    virtual QList<Caption> drawCaptions(const RenderScene& scene, const QList<CaptionCue>& cues,
                                        const QString& format, bool words,
                                        const QString& pathPrefix) const = 0;
};

} // namespace corvena
