#pragma once

#include "mcp_tool.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace corvena {
class JobService;
class JobStore;
struct VideoJob;
} // namespace corvena

namespace corvena::mcp {

// The job tools' access to the job service: none when the MCP server could not open the job
// store, with the reason the tools then give.
struct JobAccess {
    JobService* jobs = nullptr;
    QString unavailable;

    // The service, or throws ToolError with the reason.
    JobService& service() const;
};

// make_video: a brief or a plan, with the options of `corvena make`, to a job of the same job
// service `corvena serve` runs. With a progress token (or "wait": true) the call follows the
// job to its end and answers its final state; without, it answers the queued job at once.
class MakeVideoTool : public Tool {
public:
    explicit MakeVideoTool(JobAccess jobs);

    QString name() const override { return QStringLiteral("make_video"); }
    QString title() const override { return QStringLiteral("Make a video"); }
    QString description() const override;
    Json inputSchema() const override;
    Json outputSchema() const override;
    QCoro::Task<ToolResult> call(Json arguments, ToolCall& call) override;

private:
    JobAccess m_jobs;
};

// video_status: a job's state, progress, step, error and result (the video file).
class VideoStatusTool : public Tool {
public:
    explicit VideoStatusTool(JobAccess jobs);

    QString name() const override { return QStringLiteral("video_status"); }
    QString title() const override { return QStringLiteral("A video's state"); }
    QString description() const override;
    Json inputSchema() const override;
    Json outputSchema() const override;
    QCoro::Task<ToolResult> call(Json arguments, ToolCall& call) override;

private:
    JobAccess m_jobs;
};

// The JSON Schema of a job as the job API answers it (VideoJob::toJson).
Json jobSchema();

// Follows one job until it ends (or the follower gives up): each change is told, and finished
// is emitted once.
class JobFollower : public QObject {
    Q_OBJECT

public:
    JobFollower(JobService& jobs, QString id, std::function<void(const VideoJob&)> onChange);

    bool ended() const { return m_ended; }
    // Stops following now (finished is emitted).
    void stop();

Q_SIGNALS:
    void finished();

private:
    void changed(const VideoJob& job);

    QString m_id;
    std::function<void(const VideoJob&)> m_onChange;
    bool m_ended = false;
};

} // namespace corvena::mcp
