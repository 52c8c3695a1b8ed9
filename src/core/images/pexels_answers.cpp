/*
 * Turns the JSON bodies of photo and video searches into a single address to use, with no network
 * access and no state kept between calls. Both readers parse the body, then walk down to the first
 * entry: a missing list or no acceptable address gives nullopt, while a member of the wrong kind
 * throws. For videos, playableFiles first drops what may not be fetched or has no usable size, and
 * the choice by frame size is made among the rest.
 */
#include "pexels_answers.h"

#include "json/json_reader.h"

#include <QUrl>

namespace corvena {

std::optional<SceneImage> readSearchAnswer(const QByteArray& body) {
    const Json answer = json::parse(body, QStringLiteral("the image service's answer"));
    json::requireObject(answer, "search answer");
    const Json* photos = json::optArray(answer, "photos");
    // Tested before front(), which is undefined on an empty list.
    if (!photos || photos->empty())
        return std::nullopt;
    const Json& photo = photos->front();
    json::requireObject(photo, "photo");
    json::optString(photo, "photographer"); // checked for its kind, not kept
    const Json* src = json::member(photo, "src");
    if (!src)
        return std::nullopt;
    json::requireObject(*src, "member \"src\"");
    // Only an https address: the preview and the renderers open what is not a web address as a
    // local file, and a plain http one could be changed on its way.
    for (const char* size : {"large2x", "large", "original"}) {
        // A refused address is no error, the next size is tried: with an http "large2x" and an
        // https "large", the "large" one is returned.
        if (const auto address = json::optString(*src, size)) {
            // Strict parsing makes a malformed address invalid, where the default mode would try
            // to repair it.
            const QUrl url(*address, QUrl::StrictMode);
            if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty())
                return SceneImage{*address};
        }
    }
    return std::nullopt;
}

namespace {

bool sameOrigin(const QUrl& a, const QUrl& b) {
    // Missing ports are filled in by scheme, so an https address without a port equals the same
    // host with port 443.
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
               b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

// The video's MP4 files with an address that may be fetched and a size.
QList<SceneVideo> playableFiles(const Json& video, const QUrl& service) {
    QList<SceneVideo> files;
    const Json* listed = json::optArray(video, "video_files");
    if (!listed)
        return files;
    for (const Json& file : *listed) {
        json::requireObject(file, "video file");
        json::optString(file, "quality"); // checked for its kind, not kept
        const auto type = json::optString(file, "file_type");
        const auto link = json::optString(file, "link");
        const auto width = json::optTruncated(file, "width");
        const auto height = json::optTruncated(file, "height");
        // The upper bound keeps the later casts to int within range.
        if (!type || type->compare(QLatin1String("video/mp4"), Qt::CaseInsensitive) != 0 || !link ||
            !width || !height || *width <= 0 || *height <= 0 || *width > 100000 || *height > 100000)
            continue;
        const QUrl url(*link, QUrl::StrictMode);
        // Plain http passes only on the service's own scheme, host and port: a service on http
        // port 8080 admits links to that port, not to 9090 on the same host.
        if (!url.isValid() || url.host().isEmpty() ||
            (url.scheme() != QLatin1String("https") && !sameOrigin(url, service)))
            continue;
        files << SceneVideo{*link, int(*width), int(*height)};
    }
    return files;
}

} // namespace

std::optional<SceneVideo> readVideoSearchAnswer(const QByteArray& body, QSize frame,
                                                const QUrl& service) {
    const Json answer = json::parse(body, QStringLiteral("the video service's answer"));
    json::requireObject(answer, "video search answer");
    const Json* videos = json::optArray(answer, "videos");
    if (!videos)
        return std::nullopt;
    for (const Json& video : *videos) {
        json::requireObject(video, "video");
        const QList<SceneVideo> files = playableFiles(video, service);
        if (files.isEmpty())
            continue;
        // Widened before multiplying, since 100000 x 100000 does not fit in a 32-bit int.
        const auto pixels = [](const SceneVideo& file) { return qint64(file.width) * file.height; };
        std::optional<SceneVideo> smallestCovering;
        SceneVideo largest = files.front();
        for (const SceneVideo& file : files) {
            // For a 1920x1080 frame and files of 1280x720, 1920x1080 and 3840x2160, the middle one
            // wins; with only the first, nothing covers the frame and largest is used. The strict
            // comparison keeps the earlier of two equal files.
            if (file.width >= frame.width() && file.height >= frame.height() &&
                (!smallestCovering || pixels(file) < pixels(*smallestCovering)))
                smallestCovering = file;
            if (pixels(file) > pixels(largest))
                largest = file;
        }
        // The first video with a playable file decides, even if a later one would cover the frame
        // better.
        return smallestCovering ? *smallestCovering : largest;
    }
    return std::nullopt;
}

} // namespace corvena
