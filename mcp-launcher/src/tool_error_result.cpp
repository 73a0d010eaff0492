/*
 * Turns failure texts into tool error results, taking the code from the text's leading word.
 */
#include "tool_error_result.h"

#include "base/fault_codes.h"
#include "base/json_writer.h"

namespace qvl::launcher {

std::string failure_code(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && ((text[end] >= 'A' && text[end] <= 'Z') || text[end] == '_' ||
                               (end > 0 && text[end] >= '0' && text[end] <= '9'))) {
    ++end;
  }
  // For "IO_ERROR: x" the scan stops at 8 on the colon and gives IO_ERROR. For "No such file" it
  // stops at 1 on 'o' and gives MCP_UNAVAILABLE.
  if (end == 0 || end >= text.size() || text[end] != ':') return kMcpUnavailable;
  return std::string(text.substr(0, end));
}

mcp::Json tool_error_result(std::string_view text) {
  mcp::Json value = {{"error", {{"code", failure_code(text)}, {"message", std::string(text)}}}};
  return mcp::Json{{"content", mcp::Json::array({mcp::Json{{"type", "text"}, {"text", core::compact_json(value)}}})},
                   {"structuredContent", value},
                   {"isError", true}};
}

}  // namespace qvl::launcher
