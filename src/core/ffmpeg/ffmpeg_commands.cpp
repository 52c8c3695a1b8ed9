#include "ffmpeg_commands.h"

#include <algorithm>

namespace corvena::ffmpeg {

QString colour(RgbColour colour) {
    return QStringLiteral("0x") + colour.hex();
}

int headlineSize(const QString& type, const QString& headline) {
    if (type == QLatin1String("stat_card"))
        return 124;
    if (headline.size() <= 16)
        return 98;
    return headline.size() <= 26 ? 84 : 62;
}

namespace {

// The video's fade from black (first clip) and into black (last clip).
QStringList clipFades(const ClipSpec& clip) {
    QStringList fades;
    if (clip.first)
        fades << QStringLiteral("fade=t=in:st=0:d=0.5");
    // The fade out ends a frame and a half before the clip does, so the last frame is black
    // however the clip's length rounds to frames.
    if (clip.last)
        fades << QStringLiteral("fade=t=out:st=%1:d=%2")
                     .arg(fixed(std::max(0.0, clip.duration - 0.6), 2),
                          fixed(timing::fadeOutSeconds, 2));
    return fades;
}

// One conversion with BT.709's matrix.
const QString bt709 = QStringLiteral("scale=out_color_matrix=bt709:out_range=tv,format=yuv420p");

QStringList clipEnds(const ClipSpec& clip) {
    return clipFades(clip) << bt709;
}

// A picture input repeated for every frame without decoding it again.
QString stillInput(int input) {
    return QStringLiteral("[%1:v]format=rgba,loop=loop=-1:size=1,setpts=N/30/TB").arg(input);
}

} // namespace

int encodeThreads(int cores, int jobs) {
    if (jobs <= 1)
        return 0;
    return std::clamp(cores / jobs, 2, 4);
}

QStringList threadArguments(int threads) {
    if (threads <= 0)
        return {};
    return {QStringLiteral("-threads"), QString::number(threads)};
}

QString layeredGraph(const ClipSpec& clip, int firstLayerInput) {
    // In RGB, as the painters drew the layers, converted once at the end.
    const int width = clip.frame.width();
    const int height = clip.frame.height();
    QString ground = QStringLiteral("[0:v]");
    // The video covers the frame at the card's rate, darkened as the native card darkens it so
    // the texts stay readable over it.
    if (!clip.background.isEmpty())
        ground += QStringLiteral("scale=%1:%2:force_original_aspect_ratio=increase,crop=%1:%2,"
                                 "setsar=1,fps=30,")
                      .arg(width)
                      .arg(height);
    ground += QStringLiteral("format=rgb24");
    if (!clip.background.isEmpty())
        ground += QStringLiteral(",drawbox=x=0:y=0:w=iw:h=ih:color=0x0F172A@0.55:t=fill");
    QStringList graph{ground + QStringLiteral(",vignette=PI/4.5[g0]")};
    int at = 0; // the ground's label so far
    for (qsizetype i = 0; i < clip.layers.size(); ++i) {
        const TextLayers::Layer& layer = clip.layers[i];
        QString chain = stillInput(firstLayerInput + int(i));
        if (layer.fadeLength > 0)
            chain += QStringLiteral(",fade=t=in:st=%1:d=%2:alpha=1")
                         .arg(fixed(layer.fadeStart, 3), fixed(layer.fadeLength, 3));
        graph << chain + QStringLiteral("[l%1]").arg(i);
        graph << QStringLiteral("[g%1][l%2]overlay=shortest=1:format=rgb[g%3]")
                     .arg(at)
                     .arg(i)
                     .arg(at + 1);
        ++at;
    }
    const QStringList fades = clipFades(clip);
    if (!fades.isEmpty()) {
        graph << QStringLiteral("[g%1]").arg(at) + fades.join(QLatin1Char(',')) +
                     QStringLiteral("[g%1]").arg(at + 1);
        ++at;
    }
    const int firstCaption = firstLayerInput + int(clip.layers.size());
    for (qsizetype i = 0; i < clip.captions.size(); ++i) {
        const TextLayers::Caption& caption = clip.captions[i];
        graph << stillInput(firstCaption + int(i)) + QStringLiteral("[c%1]").arg(i);
        // Shown from its start up to its end, as the native frame shows a cue.
        graph << QStringLiteral("[g%1][c%2]overlay=x=%3:y=%4:shortest=1:format=rgb:"
                                "enable='gte(t,%5)*lt(t,%6)'[g%7]")
                     .arg(at)
                     .arg(i)
                     .arg(caption.at.x())
                     .arg(caption.at.y())
                     .arg(fixed(caption.start, 6), fixed(caption.end, 6))
                     .arg(at + 1);
        ++at;
    }
    graph << QStringLiteral("[g%1]").arg(at) + bt709 + QStringLiteral("[v]");
    return graph.join(QLatin1Char(';'));
}

QString filterChain(const ClipSpec& clip) {
    const int size = headlineSize(clip.type, clip.headline);
    const bool stat = clip.type == QLatin1String("stat_card");
    // The accent comes from the request: escaped like a path, it cannot leave its option.
    const QString accent = filterPath(clip.accent);
    const QString headlineColour = stat ? accent : QStringLiteral("0xE2E8F0");
    const QString font = filterPath(clip.font);

    // Drawn in RGB and converted once with BT.709's matrix at the end: drawbox and drawtext
    // would otherwise turn the accent into YUV with BT.601's, and players of HD video read
    // BT.709 (#22d3ee came out as (13,195,247)).
    QStringList layers;
    // The video fills the frame at the card's rate, darkened as the native card darkens a photo
    // so the texts stay readable over it.
    if (!clip.background.isEmpty())
        layers << QStringLiteral("scale=1920:1080:force_original_aspect_ratio=increase,crop=1920:"
                                 "1080,setsar=1,fps=30");
    layers << QStringLiteral("format=rgb24");
    if (!clip.background.isEmpty())
        layers << QStringLiteral("drawbox=x=0:y=0:w=iw:h=ih:color=0x0F172A@0.55:t=fill");
    layers << QStringLiteral("vignette=PI/4.5");
    if (!clip.headline.isEmpty())
        layers
            << QStringLiteral("drawbox=x=(iw-96)/2:y=432:w=96:h=6:color=%1@1:t=fill").arg(accent);
    // expansion=none: drawtext would otherwise read "%" and backslashes in the text as its codes,
    // so "42%" would vanish and "%{pts}" would show the time.
    if (!clip.title.isEmpty())
        layers << QStringLiteral(
                      "drawtext=fontfile=%1:textfile=%2:expansion=none:fontcolor=%3:fontsize=32:"
                      "x=(w-text_w)/2:y=356:alpha='if(lt(t,0.3),t/0.3,1)'")
                      .arg(font, filterPath(clip.kickerFile), accent);
    if (!clip.headline.isEmpty())
        layers << QStringLiteral(
                      "drawtext=fontfile=%1:textfile=%2:expansion=none:fontcolor=%3:fontsize=%4:"
                      "x=(w-text_w)/2:y=486:alpha='if(lt(t,0.45),t/0.45,1)':"
                      "shadowcolor=black@0.6:shadowx=0:shadowy=3")
                      .arg(font, filterPath(clip.headlineFile), headlineColour,
                           QString::number(size));
    if (!clip.subtitle.isEmpty())
        layers
            << QStringLiteral(
                   "drawtext=fontfile=%1:textfile=%2:expansion=none:fontcolor=0x94A3B8:fontsize=44:"
                   "x=(w-text_w)/2:y=%3:alpha='if(lt(t,0.35),0,if(lt(t,0.75),(t-0.35)/0.4,1))'")
                   .arg(font, filterPath(clip.subtitleFile), QString::number(486 + size + 30));
    layers << clipEnds(clip);
    return layers.join(QLatin1Char(','));
}

QStringList clipArguments(const ClipSpec& clip) {
    const QString duration = seconds(clip.duration);
    QStringList arguments{QStringLiteral("-hide_banner"), QStringLiteral("-y")};
    if (clip.background.isEmpty())
        arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                  << QStringLiteral("color=c=0x0F172A:s=%1x%2:rate=30:duration=")
                             .arg(clip.frame.width())
                             .arg(clip.frame.height()) +
                         duration;
    else // played again while the clip lasts; "-t" below cuts it at the clip's end
        arguments << QStringLiteral("-stream_loop") << QStringLiteral("-1") << QStringLiteral("-i")
                  << clip.background;
    if (clip.narration)
        arguments << QStringLiteral("-i") << *clip.narration;
    else
        arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                  << QStringLiteral("anullsrc=channel_layout=stereo:sample_rate=48000");
    if (clip.layers.isEmpty()) {
        arguments << QStringLiteral("-vf") << filterChain(clip) << QStringLiteral("-map")
                  << QStringLiteral("0:v:0");
    } else {
        for (const TextLayers::Layer& layer : clip.layers)
            arguments << QStringLiteral("-i") << layer.file;
        for (const TextLayers::Caption& caption : clip.captions)
            arguments << QStringLiteral("-i") << caption.file;
        arguments << QStringLiteral("-filter_complex") << layeredGraph(clip, 2)
                  << QStringLiteral("-map") << QStringLiteral("[v]");
    }
    arguments << QStringLiteral("-map") << QStringLiteral("1:a:0") << encoderArguments()
              << threadArguments(clip.threads) << colourArguments();
    // Narration shorter than its clip is padded with silence, so every clip's audio lasts the
    // clip and the joined narration stays with its pictures. A later scene's narration waits
    // for the crossfade into it, which would otherwise fade its first syllable.
    if (clip.narration) {
        QString audio = QStringLiteral("apad");
        if (clip.narrationLead > 0)
            audio.prepend(QStringLiteral("adelay=delays=%1:all=1,")
                              .arg(std::lround(clip.narrationLead * 1000)));
        arguments << QStringLiteral("-af") << audio;
    }
    // One audio format for every clip, whatever the voice gave (espeak-ng speaks 22,050 Hz
    // mono): the plain joining copies the clips' streams end to end, which is only sound when
    // they all match. 48 kHz stereo is the native renderer's format too.
    arguments << QStringLiteral("-ar") << QString::number(clipSampleRate) << QStringLiteral("-ac")
              << QStringLiteral("2");
    arguments << QStringLiteral("-t") << duration << clip.output;
    return arguments;
}

Join crossfadeJoin(const QStringList& clips, const QList<double>& durations,
                   const QString& output) {
    const double d = timing::crossfadeLength(durations);
    Join join;
    join.arguments << QStringLiteral("-hide_banner") << QStringLiteral("-y");
    for (const QString& clip : clips)
        join.arguments << QStringLiteral("-i") << clip;

    QStringList filters;
    QString video = QStringLiteral("0:v");
    QString audio = QStringLiteral("0:a");
    double total = durations.first();
    for (qsizetype j = 1; j < clips.size(); ++j) {
        filters << QStringLiteral("[%1][%2:v]xfade=transition=fade:duration=%3:offset=%4[v%2]")
                       .arg(video, QString::number(j), fixed(d, 3), fixed(total - d, 3));
        filters << QStringLiteral("[%1][%2:a]acrossfade=d=%3[a%2]")
                       .arg(audio, QString::number(j), fixed(d, 3));
        video = QStringLiteral("v%1").arg(j);
        audio = QStringLiteral("a%1").arg(j);
        total += durations[j] - d;
    }
    join.graph = filters.join(QLatin1Char(';'));
    join.arguments << QStringLiteral("-filter_complex") << join.graph << QStringLiteral("-map")
                   << QStringLiteral("[%1]").arg(video) << QStringLiteral("-map")
                   << QStringLiteral("[%1]").arg(audio) << encoderArguments() << output;
    join.total = total;
    return join;
}

} // namespace corvena::ffmpeg
