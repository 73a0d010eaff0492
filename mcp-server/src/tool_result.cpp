/*
 * Turns a tool's value into the tools/call result the client receives, and a tool failure into a
 * result with isError set. call_tool_result builds the ordinary result through value_tool_result
 * and estimates its size on the wire from the escaped text, any structured copy and a fixed
 * allowance. Above kMaxAnswerBytes it swaps the answer for an IO_ERROR fault, built through
 * fault_tool_result. add_server_versions stamps a get_status value before it is wrapped.
 */
#include "tool_result.h"

#include "base/json_writer.h"

namespace qvl::server {

namespace {

// The bytes `text` takes as a JSON string, quotes included, written as the library
// writes it (non-ASCII as it is).
std::size_t json_string_size(std::string_view text) {
  // Both quotes are counted up front. Example: `a"b` is 3 bytes plus 2 quotes, and the quote needs
  // one backslash, so 6.
  std::size_t size = text.size() + 2;
  for (unsigned char c : text) {
    if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') {
      size += 1;
    } else if (c < 0x20) {
      size += 5;
    }
  }
  return size;
}

// Room for the rest of the line: the JSON-RPC frame, the id, the member names.
constexpr std::size_t kFrameAllowance = 4096;

}  // namespace

core::Json value_tool_result(const core::Json& value) {
  std::string text = core::compact_json(value);
  // The compact text is made once and serves both the text item and the size test. Only an object
  // may ride as structured content.
  bool structured = value.is_object() && text.size() <= kMaxStructuredValueBytes;
  core::Json result = {{"content", core::Json::array({core::Json{{"type", "text"}, {"text", std::move(text)}}})},
                       {"isError", false}};
  if (structured) result["structuredContent"] = value;
  return result;
}

core::Json call_tool_result(std::string_view tool, const core::Json& value) {
  core::Json result = value_tool_result(value);
  const auto& text = result["content"][0]["text"].get_ref<const std::string&>();
  std::size_t wire = json_string_size(text) + kFrameAllowance;
  // The structured copy repeats the value, so it is counted at the compact text's length,
  // unescaped.
  if (result.contains("structuredContent")) wire += text.size();
  if (wire <= kMaxAnswerBytes) return result;

  // For read_note the fault reports the note's own byte count rather than the size of the whole
  // value.
  if (tool == "read_note" && value.is_object() && value.contains("content") && value["content"].is_string()) {
    std::size_t size = value["content"].get_ref<const std::string&>().size();
    return fault_tool_result(core::new_fault(kIoError, "笔记过大（" + std::to_string(size) + " 字节），无法通过 MCP 读取"));
  }
  return fault_tool_result(
      core::new_fault(kIoError, "结果过大（" + std::to_string(text.size()) + " 字节），无法通过 MCP 发送"));
}

core::Json fault_tool_result(const core::Fault& fault) {
  // The fault goes through value_tool_result, so it has the same text item and structured object
  // as any value.
  core::Json result = value_tool_result({{"error", {{"code", fault.code}, {"message", fault.message}}}});
  result["isError"] = true;
  return result;
}

core::Json add_server_versions(core::Json status) {
  // A null status still gets the two version members.
  if (status.is_null()) status = core::Json::object();
  if (!status.is_object()) return status;
  status["mcpVersion"] = std::string(kServerVersion);
  status["updateProtocol"] = kUpdateProtocol;
  return status;
}

}  // namespace qvl::server
