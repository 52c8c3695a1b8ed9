/*
 * Passes a call's progress out to the client and its cancellation in to the tool, and builds
 * failed results and tool listings. Progress and cancelling share one flag: once it is set, no
 * further step goes out.
 */
#include "mcp_tool.h"

#include <algorithm>

namespace corvena::mcp {

void ToolCall::progress(double value, const QString& message) {
    if (!m_progress || m_cancelled)
        return;
    value = std::clamp(value, 0.0, 1.0);
    // The first step is always sent, even 0. After 0.5, a step of 0.3 with a new message goes out
    // as 0.5 + 0.5 / 1000 = 0.5005; with the same message it is dropped.
    if (m_lastValue && value <= *m_lastValue) {
        if (message == m_lastMessage || *m_lastValue >= 1)
            return;
        // Still a rise, however small and never to 1, so the client keeps the steps in order.
        value = *m_lastValue + (1 - *m_lastValue) / 1000;
    }
    m_lastValue = value;
    m_lastMessage = message;
    m_progress(value, message);
}

void ToolCall::cancel() {
    if (m_cancelled)
        return;
    // Set before the handler runs, so a progress step or a second cancel made from inside it does
    // nothing.
    m_cancelled = true;
    if (m_onCancel)
        m_onCancel();
}

ToolResult ToolResult::failure(const QString& message) {
    ToolResult result;
    result.structured = nullptr;
    result.text = message;
    result.isError = true;
    return result;
}

Json Tool::descriptor() const {
    Json tool = Json::object();
    tool["name"] = json::toStd(name());
    tool["title"] = json::toStd(title());
    tool["description"] = json::toStd(description());
    tool["inputSchema"] = inputSchema();
    if (const Json output = outputSchema(); !output.is_null())
        tool["outputSchema"] = output;
    return tool;
}

} // namespace corvena::mcp
