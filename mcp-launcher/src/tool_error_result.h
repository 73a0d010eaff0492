#pragma once

#include <string>
#include <string_view>

#include "rpc_message.h"

namespace qvl::launcher {

// The code of one of the launcher's failure texts: the leading SCREAMING_SNAKE word when
// a ":" follows it directly ("IO_ERROR: ... : ..." gives IO_ERROR), else MCP_UNAVAILABLE,
// so a bare system text or a library message with colons inside never becomes a code.
std::string failure_code(std::string_view text);

// A call-tool result reporting `text` as a tool error: structured content
// {"error": {"code", "message": text}}, the same value as one text item of compact JSON,
// and isError true.
mcp::Json tool_error_result(std::string_view text);

}  // namespace qvl::launcher
