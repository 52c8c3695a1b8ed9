#pragma once

#include "mcp_tool.h"

namespace corvena {
class VideoMaker;
class VoiceSettings;
} // namespace corvena

namespace corvena::mcp {

// The JSON Schema of a plan: the scene entries that make_video, `corvena render` and the job
// API take, as plan_video gives them.
Json planSchema();

// plan_video: a brief to a plan, by the same planner as `corvena plan`.
class PlanVideoTool : public Tool {
public:
    explicit PlanVideoTool(VideoMaker& maker);

    QString name() const override { return QStringLiteral("plan_video"); }
    QString title() const override { return QStringLiteral("Plan a video"); }
    QString description() const override;
    Json inputSchema() const override;
    Json outputSchema() const override;
    QCoro::Task<ToolResult> call(Json arguments, ToolCall& call) override;

private:
    VideoMaker& m_maker;
};

// list_voices: the voices a video's "voice" takes, as `corvena voices` lists them.
class ListVoicesTool : public Tool {
public:
    explicit ListVoicesTool(VoiceSettings& voices);

    QString name() const override { return QStringLiteral("list_voices"); }
    QString title() const override { return QStringLiteral("List the narration voices"); }
    QString description() const override;
    Json inputSchema() const override;
    Json outputSchema() const override;
    QCoro::Task<ToolResult> call(Json arguments, ToolCall& call) override;

private:
    VoiceSettings& m_voices;
};

} // namespace corvena::mcp
