#pragma once

#include "render_scene.h"

#include <QList>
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

    virtual ~TextLayers() = default;

    // The frame of a format ("16:9", "9:16", "1:1"); empty for another name.
    virtual QSize frameOf(const QString& format) const = 0;
    // Draws the scene's layers for the format into PNG files named pathPrefix + a layer's name
    // + ".png". Throws RenderException when a file cannot be written.
    virtual Drawn draw(const RenderScene& scene, const QString& format,
                       const QString& pathPrefix) const = 0;
};

} // namespace corvena
