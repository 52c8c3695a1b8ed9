#pragma once

#include "images/media_settings.h"
#include "support/test_http_server.h"
#include "support/wait_for.h"

#include <QFile>
#include <QSize>

namespace corvena::test {

// A Pexels video search answer (the documented shape) whose one video offers these files:
// each {link, width, height, file_type, quality}.
struct StandInFile {
    QString link;
    int width;
    int height;
    QString type = QStringLiteral("video/mp4");
};

inline QByteArray videoSearchAnswer(const QList<StandInFile>& files) {
    QByteArray listed;
    int id = 3530;
    for (const StandInFile& file : files) {
        if (!listed.isEmpty())
            listed += ", ";
        listed += "{\"id\": " + QByteArray::number(id++) +
                  ", \"quality\": \"hd\", \"file_type\": \"" + file.type.toUtf8() +
                  "\", \"width\": " + QByteArray::number(file.width) +
                  ", \"height\": " + QByteArray::number(file.height) +
                  ", \"fps\": 29.97, \"link\": \"" + file.link.toUtf8() + "\"}";
    }
    return "{\"page\": 1, \"per_page\": 5, \"total_results\": 1200, "
           "\"url\": \"https://www.pexels.com/search/videos/sea/\", \"videos\": [{\"id\": 857251, "
           "\"width\": 1920, \"height\": 1080, \"duration\": 12, "
           "\"url\": \"https://www.pexels.com/video/857251/\", "
           "\"image\": \"https://images.pexels.com/videos/857251/free-video-857251.jpeg\", "
           "\"user\": {\"id\": 1, \"name\": \"Ana\", \"url\": \"https://www.pexels.com/@ana\"}, "
           "\"video_files\": [" +
           listed + "], \"video_pictures\": [{\"id\": 1, \"picture\": \"p\", \"nr\": 0}]}]}";
}

// A loopback Pexels whose video search finds one clip, which it serves itself.
struct PexelsStandIn {
    TestHttpServer server;

    explicit PexelsStandIn(const QString& clipPath) {
        QFile clip(clipPath);
        if (clip.open(QIODevice::ReadOnly))
            server.answer("/files/clip.mp4",
                          CannedAnswer{200, {{"Content-Type", "video/mp4"}}, clip.readAll(), {}});
        server.answer("/videos/search",
                      TestHttpServer::json(
                          200, videoSearchAnswer({{server.url("/files/clip.mp4"), 1920, 1080}})));
    }

    // The clip as the studio has it: searched with a key and downloaded into the video cache;
    // empty when that failed.
    QString searched(Preferences& preferences, SecretBox& secrets) {
        MediaSettings media(preferences, secrets, server.baseUrl().toString());
        media.setSource(QStringLiteral("pexels"));
        media.setKey(QStringLiteral("pexels"), QStringLiteral("px-key"));
        return test::waitFor(media.findVideo(QStringLiteral("sea"), QSize(1920, 1080))).path;
    }
};

} // namespace corvena::test
