#pragma once

#include "scene_card_painter.h"

#include <QPointF>
#include <QRectF>
#include <QString>

namespace corvena {

// How far each moving part of a scene has come at a moment of the scene, for a scene whose
// motion is on: bars grow one after another, a pie sweeps round, a stat card's number counts
// up, the headline rises into place with its fade and a photo drifts over the whole scene.
// With motion off every part stands finished, which is the still card.
struct SceneMotion {
    // The chart builds from here, for this long in all, while its labels fade in.
    static constexpr double buildStart = 0.1;
    static constexpr double buildSeconds = 0.6;
    static constexpr double chartFadeSeconds = 0.2;
    // A stat card's number counts from the start of the scene.
    static constexpr double countSeconds = 0.8;
    // The headline starts this far below its place (card pixels: 12 in a 1080-line frame).
    static constexpr qreal rise = 6;
    // A photo zooms by this much over the scene.
    static constexpr qreal zoom = 0.08;

    // The values at `local` seconds into a scene of `duration` seconds: the moving parts where
    // they stand, and the chart's labels fading in while its bars grow (in place of the
    // chart's fade with the subtitle). Nothing changes when the scene's motion is off.
    static void apply(SceneCardValues& values, double local, double duration);
    static SceneCardValues::Progress progress(const SceneCardValues& values, double local,
                                              double duration);
    // From here on only a photo still moves.
    static double settled(const SceneCardValues& values);
    // The part of a bar's height shown while the bars grow `progress` of the way, bar `index`
    // of `count` starting after the one before it.
    static double barShare(double progress, int index, int count);

    static double easeOut(double t);
};

// The window of a photo's cover crop that a drifting photo shows: `zoom` times smaller,
// moved by `pan` (each axis -1 to 1) of the room that leaves, so it stays inside the photo.
QRectF driftWindow(const QRectF& cover, qreal zoom, const QPointF& pan);

// A value counted `share` of the way from 0, with the decimals of its final text; the final
// text itself at 1.
QString countedNumber(double value, double share);
// A typed number ("75%", "$1,200", "4.5M") counted `share` of the way up, keeping its prefix,
// suffix, separators and decimals; exactly the typed text at 1. A text with no number, or
// more than one, stays as typed.
QString countedText(const QString& typed, double share);

} // namespace corvena
