#pragma once

#include "chat_message.h"
#include "kept_render.h"
#include "music_bed.h"
#include "scene.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvena {

// A saved project: the plan, where it stands in the pipeline and its renders.
struct StudioProject {
    QString id = QStringLiteral("p");
    QString name = QStringLiteral("Untitled");
    QList<Scene> scenes;
    int stage = 2;
    QString updatedAt;
    QString voice = QStringLiteral("Samantha");
    QString runtime = QStringLiteral("ffmpeg");
    QString format = QStringLiteral("16:9"); // the video's shape: "16:9", "9:16" or "1:1"
    QString captions =
        QStringLiteral("files");   // "none", "files" (SRT and VTT), "burned" or "words"
    std::optional<MusicBed> music; // a local audio file under the narration
    // Every render kept with the project, newest first (at most maxRenders).
    QList<KeptRender> renders;
    // The brief it was made from, and its conversation with the agent (the last maxChat lines).
    std::optional<QString> brief;
    QList<ChatMessage> chat;

    static constexpr int maxRenders = 10;
    static constexpr int maxChat = 200;

    bool hasRender() const { return !renders.isEmpty(); }
    // The newest render's video; empty without one.
    QString newestRenderPath() const { return renders.isEmpty() ? QString() : renders[0].path; }

    Json toJson() const;
    // Throws DecodeError when a member has the wrong kind.
    static StudioProject fromJson(const Json& object);

    bool operator==(const StudioProject&) const = default;
};

} // namespace corvena
