#pragma once

#include "render/ffmpeg_arguments.h"
#include "render/rgb_colour.h"
#include "render/scene_timing.h"
#include "render/text_layers.h"

#include <QString>
#include <QStringList>

#include <optional>

// The FFmpeg runtime's command lines: one clip per scene, its texts overlaid from the card
// painters' layers (or drawn by drawtext where no painter was lent), and their joins.
namespace corvena::ffmpeg {

// A colour as FFmpeg's options read it: "0x" and six hex digits, upper case as the card's own
// colours are written (0x94A3B8).
QString colour(RgbColour colour);

int headlineSize(const QString& type, const QString& headline);

// x264's threads for each clip or join piece when `jobs` of them encode side by side: their
// share of the cores, two to four; 0 (x264's own default, 1.5 a core) for one at a time. The
// default held about 1 GB a 1080p clip whatever the jobs; two threads hold about half, with the
// same file (bench/clip_threads.sh), and four stay within the default jobs' budget.
int encodeThreads(int cores, int jobs);
// -threads N after the encoder's arguments; none for 0 (x264's own default).
QStringList threadArguments(int threads);

// Everything one scene clip needs.
struct ClipSpec {
    bool first = false;
    bool last = false;
    QString type;
    QString title;
    QString headline;
    QString subtitle;
    // A video file behind the card, muted, scaled to cover, looped or cut to the clip; none:
    // the plain dark fill.
    QString background;
    QString accent; // as colour() writes it, 0xRRGGBB
    double duration = 1.5;
    QString font;
    QString kickerFile;
    QString headlineFile;
    QString subtitleFile;
    // The card's layers as the painters drew them; none: drawtext draws the texts from the
    // files above on a 1920 × 1080 frame.
    QList<TextLayers::Layer> layers;
    QSize frame{1920, 1080};
    // Burned captions, each overlaid while it is shown, over the clip's fades as the native
    // frame draws them over its own; only with layers.
    QList<TextLayers::Caption> captions;
    int threads = 0;                  // x264's threads (encodeThreads); 0: its own default
    std::optional<QString> narration; // audio clip path
    // Silence before the narration: a later scene's voice starts after the crossfade into it.
    double narrationLead = 0;
    QString output;
};

QString filterChain(const ClipSpec& clip);
// The clip's graph over its layers: the ground (the background video covering the frame, or the
// plain fill), each layer overlaid on its fade, the clip's fades, the captions, BT.709; its
// output is [v]. firstLayerInput: the input index of the first layer; the captions' inputs
// follow the layers'.
QString layeredGraph(const ClipSpec& clip, int firstLayerInput);
QStringList clipArguments(const ClipSpec& clip);

// The crossfade join of two or more clips as one graph over all of them; total is the joined
// length. Renders join in pieces (segmented_join.h), whose pictures match this graph's; it
// stays as the reference they are measured against.
struct Join {
    QStringList arguments;
    QString graph; // the filter graph, also inside arguments after "-filter_complex"
    double total = 0;
};
Join crossfadeJoin(const QStringList& clips, const QList<double>& durations, const QString& output);

} // namespace corvena::ffmpeg
