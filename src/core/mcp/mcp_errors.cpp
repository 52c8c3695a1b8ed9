/*
 * Rethrows a stored exception, which must not be null, to turn it into a failed tool result by its
 * type.
 */
#include "mcp_errors.h"

#include "platform/errors.h"

namespace corvena::mcp {

ToolResult callFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return ToolResult::failure(describeFailure(error));
    } catch (...) {
        return ToolResult::failure(QStringLiteral("the tool failed"));
    }
}

} // namespace corvena::mcp
