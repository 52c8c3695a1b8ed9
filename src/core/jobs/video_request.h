#pragma once

#include "json/json_fields.h"
#include "models/music_bed.h"
#include "render/render_result.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace corvena {

// What a video is made with besides its scenes: the options of `corvena make` and `corvena
// render`, shared by the command line, the job API and the MCP server.
struct VideoOptions {
    QString runtime = QStringLiteral("native"); // "native", "ffmpeg" or "remotion"
    QString voice;                              // "" for the selected voice source's default
    QString language;                           // the plan's language; "" for the brief's own
    // Scenes narrated and encoded at a time; 0: as many as the cores and the available memory
    // allow (FfmpegRenderer::defaultJobs).
    int jobs = 0;
    // A brief the agent gives no plan for is made from the sample plan; with neither brief nor
    // plan, the sample plan is made.
    bool sample = false;
    // Caption files beside the video ("srt", "vtt"); unset: the command's own default.
    std::optional<QStringList> captions;
    QString format = QStringLiteral("16:9");        // native only
    bool burnCaptions = false;                      // native only
    QString captionStyle = QStringLiteral("plain"); // "plain" or "words"; burned captions only
    bool motion = true; // charts build, numbers count, photos drift; native only
    QString music;      // a local audio file under the narration
    double musicLevel = MusicBed::defaultLevel;
    bool keepWork = false; // the render keeps its work files, finished or failed

    static QStringList runtimes();

    // The render client's options: the music file made absolute, jobs 0 as the default.
    RenderOptions renderOptions() const;
};

// One video asked for through the job API: a brief to plan (or the sample plan), or a plan of
// scene entries read as `corvena render` reads a request file.
struct VideoRequest {
    QString brief;
    Json plan; // null without one
    VideoOptions options;

    bool hasPlan() const { return !plan.is_null(); }

    // {"brief"|"plan", "sample", "runtime", "format", "captions", "burn_captions",
    // "caption_style", "motion", "voice", "language", "music", "music_level", "jobs"}: the form
    // the API takes, stores and answers. Captions are always written out (the API's default is
    // both files, as for make); "motion" only when it is off.
    Json toJson() const;
    // Strict: a member of the wrong kind, an unknown member, a value outside its choices or a
    // plan `corvena render` would refuse throws DecodeError naming it. checkFiles: the music
    // file must exist now (a stored request is read back without, its file may have gone).
    static VideoRequest fromJson(const Json& body, bool checkFiles = true);
};

// Why these options cannot be rendered together, in the API's member names; none when they can.
std::optional<QString> optionsConflict(const VideoOptions& options);

} // namespace corvena
