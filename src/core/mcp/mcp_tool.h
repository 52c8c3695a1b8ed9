#pragma once

#include "json/json_fields.h"
#include "platform/errors.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace corvena::mcp {

// One call of a tool, as the tool sees it: where its progress goes and whether the client has
// given up on it.
class ToolCall {
public:
    // progress: told (value, message) for each step when the client asked for progress.
    explicit ToolCall(std::function<void(double, const QString&)> progress = {})
        : m_progress(std::move(progress)) {}

    // Whether the client asked to be told the call's progress (it sent a progress token).
    bool wantsProgress() const { return bool(m_progress); }
    // A step, from 0 to 1. The protocol wants the value to rise with every notification: a
    // step that does not is sent only when its message is new, with the value nudged up a
    // thousandth of what is left (never to 1).
    void progress(double value, const QString& message);

    // The client cancelled the call: its answer will not be sent. The tool stops what it can.
    bool cancelled() const { return m_cancelled; }
    void setOnCancel(std::function<void()> onCancel) { m_onCancel = std::move(onCancel); }
    void cancel();

private:
    std::function<void(double, const QString&)> m_progress;
    std::function<void()> m_onCancel;
    std::optional<double> m_lastValue;
    QString m_lastMessage;
    bool m_cancelled = false;
};

// What a call gives back: the structured result (also sent as its JSON text), or a failure the
// model is meant to read and act on (isError), never a protocol error.
struct ToolResult {
    Json structured = Json::object(); // null for none
    QString text;                     // the text content; the structured result's JSON when empty
    bool isError = false;             // text then says what went wrong

    static ToolResult failure(const QString& message);
};

// A failure a tool reports to the model ("no plan from the agent: …"), with its code.
class ToolError : public ServiceError {
public:
    explicit ToolError(QString message, ErrorCode code = ErrorCode::Failed)
        : ServiceError("ToolError", std::move(message), code) {}
};

// A tool of the server. Its arguments are checked against inputSchema before call runs.
class Tool {
public:
    virtual ~Tool() = default;

    virtual QString name() const = 0;
    virtual QString title() const = 0;
    virtual QString description() const = 0;
    virtual Json inputSchema() const = 0;
    // The structured result's schema; null when the tool gives none.
    virtual Json outputSchema() const { return nullptr; }

    // Throws ToolError (or any error) for a failure the model should read.
    virtual QCoro::Task<ToolResult> call(Json arguments, ToolCall& call) = 0;

    // The tool as tools/list lists it.
    Json descriptor() const;
};

} // namespace corvena::mcp
