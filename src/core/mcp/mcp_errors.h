#pragma once

#include "mcp_tool.h"

#include <exception>

namespace corvena::mcp {

// A tool call that failed, as the client is answered: a tool result marked isError with the
// failure's message, whatever its code, never a JSON-RPC error. The model reads it and may act
// on it (mend its arguments, wait for a busy store, try another brief); JSON-RPC errors are
// for calls that never reached a tool (jsonrpc::ErrorCode).
ToolResult callFailure(const std::exception_ptr& failure);

} // namespace corvena::mcp
