#pragma once

#include "json/json_fields.h"
#include "models/scene.h"
#include "video_request.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace corvena {

class AgentService;
class RenderClient;

// The steps of `corvena make` and `corvena render` without their command line: plan a brief,
// check a music file, render a request to a file of the caller's with its captions beside it.
// The command line and the job service both make their videos through it.
class VideoMaker {
public:
    VideoMaker(AgentService& agent, RenderClient& render);

    AgentService& agent() const { return m_agent; }
    RenderClient& render() const { return m_render; }

    struct Plan {
        QList<Scene> scenes;
        bool sample = false; // the agent gave none, and the sample plan stands in
    };
    // The agent's plan; the sample plan when `sample` and the agent gives none. Throws "no
    // plan from the agent: {why}" otherwise.
    QCoro::Task<Plan> plan(QString brief, bool sample, QString language);

    // Why the music file cannot be used; none when it can (or none is given).
    QCoro::Task<std::optional<QString>> musicProblem(QString music);

    struct Made {
        QString path; // the video, absolute
        double seconds = 0;
        qint64 bytes = 0;
        QStringList captionFiles;
        QStringList warnings;

        // {"path", "seconds", "bytes", "captions" (when any), "warnings" (when any)}: what
        // the command line prints.
        Json toJson() const;
    };
    using Progress = std::function<void(int step, int steps, const QString& text)>;
    // Renders the request with the options and copies the video to output (replacing it only
    // once complete), then writes the caption files the options name beside it. renderId 0
    // takes a new one; a caller that may cancel takes one from the render client first.
    // Throws with the message to show; a cancelled render throws "the render was cancelled".
    QCoro::Task<Made> renderTo(Json request, QString output, VideoOptions options,
                               quint64 renderId = 0, Progress progress = {});

private:
    AgentService& m_agent;
    RenderClient& m_render;
};

} // namespace corvena
