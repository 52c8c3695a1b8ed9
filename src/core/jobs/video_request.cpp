/*
 * Reads a video request strictly from JSON, writes it back in the form it reads, and turns its
 * options into those the render client takes. Reading first turns away unknown members, then
 * settles what the video is made from, then takes the options one by one, and checks them against
 * each other last, when their final values are known. The first problem found is thrown at once,
 * so the caller never gets a half-read request. Writing leaves out several members whose absence
 * reads back as the same value.
 */
#include "video_request.h"

#include "ffmpeg/ffmpeg_renderer.h"
#include "platform/errors.h"
#include "render/render_request.h"

#include <QFileInfo>

#include <cmath>

namespace corvena {

namespace {

// Longer than any brief a person types; the agent's prompt holds it whole.
constexpr qsizetype maxBriefLength = 4000;
constexpr int maxJobs = 64;

// A member that fromJson reads must be listed here too, or a request holding it is refused before
// it is read.
const QStringList& knownMembers() {
    static const QStringList members{
        "brief",         "plan",   "sample", "runtime",  "format", "captions",    "burn_captions",
        "caption_style", "motion", "voice",  "language", "music",  "music_level", "jobs"};
    return members;
}

[[noreturn]] void refuse(const QString& message) {
    throw DecodeError(message);
}

// The match is exact, so "Native" is refused. The fallback goes through the same test and must
// itself be one of the choices.
QString choice(const Json& body, const char* key, const QString& fallback,
               const QStringList& choices) {
    const QString value = json::string(body, key, fallback);
    if (!choices.contains(value))
        refuse(QStringLiteral("\"%1\" takes %2")
                   .arg(QString::fromLatin1(key), choices.join(QStringLiteral(", "))));
    return value;
}

// A text a person typed: no control characters, bounded.
QString plainText(const Json& body, const char* key, qsizetype longest) {
    // Trimmed before it is measured, so blank space at the ends does not count towards the limit,
    // and a text of spaces alone comes back empty, as if not given. The size is in UTF-16 units:
    // an emoji outside the basic plane counts as two.
    const QString text = json::string(body, key, QString()).trimmed();
    if (text.size() > longest)
        refuse(QStringLiteral("\"%1\" is longer than %2 characters")
                   .arg(QString::fromLatin1(key))
                   .arg(longest));
    for (const QChar c : text) {
        // Line feeds and tabs may stand in a text of several lines; a carriage return inside it is
        // refused like other control characters.
        if (c.category() == QChar::Other_Control && c != QLatin1Char('\n') &&
            c != QLatin1Char('\t'))
            refuse(
                QStringLiteral("\"%1\" holds a control character").arg(QString::fromLatin1(key)));
    }
    return text;
}

} // namespace

QStringList VideoOptions::runtimes() {
    return {QStringLiteral("native"), QStringLiteral("ffmpeg"), QStringLiteral("remotion")};
}

RenderOptions VideoOptions::renderOptions() const {
    RenderOptions options;
    options.format = format;
    options.burnCaptions = burnCaptions;
    options.keepWork = keepWork;
    options.highlightWords = captionStyle == QLatin1String("words");
    options.motion = motion;
    // A relative path is resolved against this process's working folder at the time of the call.
    // Without music the render options keep their own initial value.
    if (!music.isEmpty())
        options.music = MusicBed{QFileInfo(music).absoluteFilePath(), musicLevel, true};
    options.jobs = jobs > 0 ? jobs : FfmpegRenderer::defaultJobs();
    return options;
}

// The tests run in order and the first that fails gives the message: remotion with another format
// and burned captions reports "format".
std::optional<QString> optionsConflict(const VideoOptions& options) {
    // The composer draws only 16:9 and burns no captions in.
    if (options.runtime != QLatin1String("remotion"))
        return std::nullopt;
    if (options.format != QLatin1String("16:9"))
        return QStringLiteral("\"format\" needs the native or ffmpeg runtime");
    if (options.burnCaptions)
        return QStringLiteral("\"burn_captions\" needs the native or ffmpeg runtime");
    if (options.captionStyle != QLatin1String("plain"))
        return QStringLiteral("\"caption_style\" needs the native or ffmpeg runtime");
    return std::nullopt;
}

Json VideoRequest::toJson() const {
    Json body = Json::object();
    // A plan wins should both be set. With neither, just "sample" tells what to make, and fromJson
    // takes that when it is true.
    if (hasPlan())
        body["plan"] = plan;
    else if (!brief.isEmpty())
        body["brief"] = json::toStd(brief);
    body["sample"] = options.sample;
    body["runtime"] = json::toStd(options.runtime);
    body["format"] = json::toStd(options.format);
    // Unset and empty both become [], which reads back as no caption files. Leaving the member out
    // would read back as srt and vtt.
    Json captions = Json::array();
    for (const QString& format : options.captions.value_or(QStringList()))
        captions.push_back(json::toStd(format));
    body["captions"] = std::move(captions);
    body["burn_captions"] = options.burnCaptions;
    body["caption_style"] = json::toStd(options.captionStyle);
    if (!options.motion)
        body["motion"] = false;
    if (!options.voice.isEmpty())
        body["voice"] = json::toStd(options.voice);
    if (!options.language.isEmpty())
        body["language"] = json::toStd(options.language);
    // The level goes with the music: without a file it is not written, and reading back gives the
    // default level.
    if (!options.music.isEmpty()) {
        body["music"] = json::toStd(options.music);
        body["music_level"] = options.musicLevel;
    }
    // 0 stands for the default and is left out, since fromJson refuses numbers below 1.
    if (options.jobs > 0)
        body["jobs"] = options.jobs;
    return body;
}

VideoRequest VideoRequest::fromJson(const Json& body, bool checkFiles) {
    if (!body.is_object())
        refuse(QStringLiteral("the request is not a JSON object"));
    // Without this, a misspelt member such as "formt" would pass unnoticed and its default be
    // used.
    for (auto it = body.begin(); it != body.end(); ++it) {
        if (!knownMembers().contains(QString::fromStdString(it.key())))
            refuse(QStringLiteral("\"%1\" is not a member of a video request")
                       .arg(QString::fromStdString(it.key())));
    }
    VideoRequest request;
    VideoOptions& options = request.options;
    request.brief = plainText(body, "brief", maxBriefLength);
    if (const Json* plan = json::member(body, "plan")) {
        // The reader of `corvena render`, so a plan that renders there is taken here.
        checkRenderRequest(*plan, QStringLiteral("\"plan\""));
        if (plan->empty())
            refuse(QStringLiteral("\"plan\" holds no scenes"));
        request.plan = *plan;
    }
    // Read ahead of the other options because the source test below needs it: {"sample": true}
    // alone is a full request, while {} is refused.
    options.sample = json::optBool(body, "sample").value_or(false);
    if (request.hasPlan() && !request.brief.isEmpty())
        refuse(QStringLiteral("a request takes a \"brief\" or a \"plan\", not both"));
    if (!request.hasPlan() && request.brief.isEmpty() && !options.sample)
        refuse(QStringLiteral("a request needs a \"brief\" or a \"plan\" (or \"sample\": true)"));

    options.runtime = choice(body, "runtime", options.runtime, VideoOptions::runtimes());
    options.format = choice(body, "format", options.format, RenderOptions::formats());
    // The default stands unless an array is given, which replaces it whole: ["vtt"] leaves out
    // srt, and [] asks for no files.
    options.captions = QStringList{QStringLiteral("srt"), QStringLiteral("vtt")};
    if (const Json* captions = json::optArray(body, "captions")) {
        QStringList formats;
        for (const Json& format : *captions) {
            // An entry that is not a string becomes an empty name, which matches neither format
            // and so gets the same message. A repeated name, as in ["srt", "srt"], is refused too.
            const QString name =
                format.is_string() ? QString::fromStdString(format.get<std::string>()) : QString();
            if ((name != QLatin1String("srt") && name != QLatin1String("vtt")) ||
                formats.contains(name))
                refuse(QStringLiteral("\"captions\" takes a list of \"srt\" and \"vtt\""));
            formats << name;
        }
        options.captions = formats;
    }
    options.burnCaptions = json::optBool(body, "burn_captions").value_or(false);
    options.captionStyle =
        choice(body, "caption_style", QStringLiteral("plain"), RenderOptions::captionStyles());
    // Checked after both members are read, as the style applies to burned captions; "words" alone
    // is refused.
    if (options.captionStyle != QLatin1String("plain") && !options.burnCaptions)
        refuse(QStringLiteral("\"caption_style\" needs \"burn_captions\""));
    options.motion = json::optBool(body, "motion").value_or(true);
    options.voice = plainText(body, "voice", 200);
    options.language = plainText(body, "language", 100);
    options.music = json::string(body, "music", QString());
    if (!options.music.isEmpty()) {
        // The server's working folder means nothing to its client.
        const QFileInfo music(options.music);
        if (music.isRelative())
            refuse(QStringLiteral("\"music\" is not an absolute path"));
        if (checkFiles && !music.isFile())
            refuse(QStringLiteral("\"music\" names no file: %1").arg(options.music));
    }
    const double level = json::number(body, "music_level", MusicBed::defaultLevel);
    // NaN is neither below the minimum nor above the maximum, so the range tests alone would let
    // it through.
    if (!std::isfinite(level) || level < MusicBed::minimumLevel || level > MusicBed::maximumLevel)
        refuse(QStringLiteral("\"music_level\" takes decibels from -40 to 0"));
    options.musicLevel = level;
    if (const Json* jobs = json::member(body, "jobs")) {
        // Compared as 64 bits before the narrowing to int below: 4294967297 cast first would
        // become 1 and pass. A number written as 2.0 is not an integer to the JSON library and is
        // refused.
        if (!jobs->is_number_integer() || jobs->get<qint64>() < 1 || jobs->get<qint64>() > maxJobs)
            refuse(QStringLiteral("\"jobs\" takes a whole number from 1 to %1").arg(maxJobs));
        options.jobs = int(jobs->get<qint64>());
    }
    if (const auto conflict = optionsConflict(options))
        refuse(*conflict);
    return request;
}

} // namespace corvena
