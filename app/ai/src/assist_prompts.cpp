/*
 * Decodes a page's assist request from JSON and turns it into the system and user messages sent to
 * the provider. ai_assist_request_from_value takes either an object keyed by field name or a
 * seven-element array in field order. It gathers pointers to the raw members first, then checks
 * them in a fixed order, so the first bad field is the one reported. build_assist_system_prompt
 * adds a task line, chosen by the action, to a fixed assistant preamble. build_assist_user_content
 * sends the trimmed note, framed with the trimmed selection when there is one.
 */
#include "assist_prompts.h"

#include <fmt/format.h>

#include <array>

#include "argument_decoding.h"
#include "base/unicode_text.h"
#include "record_values.h"

namespace qvl::app {
namespace {

using core::Json;

constexpr std::string_view kAssistantPrompt =
    "你是「Quorvel」笔记应用内置的写作助手。用户笔记以 Markdown 保存。请只输出可直接插入笔记的正文，不要解释、不要包裹 "
    "```markdown 代码块，除非用户明确要求代码示例。";
constexpr std::string_view kTaskLabel = "\n\n任务：";
constexpr std::string_view kDefaultTask = "按用户要求处理笔记内容。";
constexpr std::string_view kDiagramTask =
    "\n\n任务：根据笔记用 diagram-design 规则选型并输出结构 JSON（含 diagram_type）。只输出 JSON，不要 markdown "
    "代码块。全部简体中文。";

// Blank means only Unicode whitespace, so a title of spaces or an instruction that is just a
// newline counts as absent.
bool present_and_not_blank(const std::optional<std::string>& text) {
  return text && !core::trim_unicode_whitespace(*text).empty();
}

// A null pointer means the object had no such member. A JSON null is not accepted here and fails
// the string check.
std::expected<void, std::string> read_required(const Json* value, const char* key, std::string& out) {
  if (!value) return std::unexpected(fmt::format("missing field `{}`", key));
  if (!value->is_string()) return std::unexpected(invalid_type(*value, "a string"));
  out = value->get<std::string>();
  return {};
}

// Absent and null both leave out untouched, so the optional field stays empty. Any other
// non-string is an error.
std::expected<void, std::string> read_optional(const Json* value, std::optional<std::string>& out) {
  if (!value || value->is_null()) return {};
  if (!value->is_string()) return std::unexpected(invalid_type(*value, "a string"));
  out = value->get<std::string>();
  return {};
}

}  // namespace

std::expected<AiAssistRequest, std::string> ai_assist_request_from_value(const Json& value) {
  // Starts as seven nulls. For an object, find_member leaves a pointer null when its key is
  // missing, and read_required reports that as a missing field.
  std::array<const Json*, 7> fields{};
  if (value.is_object()) {
    fields = {find_member(value, "action"),      find_member(value, "markdown"),  find_member(value, "selection"),
              find_member(value, "instruction"), find_member(value, "noteTitle"), find_member(value, "targetLanguage"),
              find_member(value, "maxTokens")};
  } else if (value.is_array()) {
    // The array form is positional and must have exactly seven entries, even when trailing ones
    // are null. For example, a six-element array fails with "invalid length 6".
    if (value.size() != 7) {
      return std::unexpected(
          fmt::format("invalid length {}, expected struct AiAssistRequest with 7 elements", value.size()));
    }
    for (std::size_t i = 0; i < 7; ++i) fields[i] = &value[i];
  } else {
    return std::unexpected(invalid_type(value, "struct AiAssistRequest"));
  }

  AiAssistRequest request;
  std::expected<void, std::string> read;
  // Reads stop at the first failure in field order, so an object missing both action and markdown
  // reports action.
  if (!(read = read_required(fields[0], "action", request.action))) return std::unexpected(read.error());
  if (!(read = read_required(fields[1], "markdown", request.markdown))) return std::unexpected(read.error());
  if (!(read = read_optional(fields[2], request.selection))) return std::unexpected(read.error());
  if (!(read = read_optional(fields[3], request.instruction))) return std::unexpected(read.error());
  if (!(read = read_optional(fields[4], request.note_title))) return std::unexpected(read.error());
  if (!(read = read_optional(fields[5], request.target_language))) return std::unexpected(read.error());
  // maxTokens goes through u32_from_value, so its range rules apply. A 0 is kept as a real limit,
  // not treated as absent.
  if (const Json* limit = fields[6]; limit && !limit->is_null()) {
    auto count = u32_from_value(*limit);
    if (!count) return std::unexpected(count.error());
    request.max_tokens = *count;
  }
  return request;
}

std::string build_assist_system_prompt(const AiAssistRequest& request) {
  std::string prompt(kAssistantPrompt);
  // The diagram action never adds the note title. A non-blank instruction replaces the whole task,
  // so the caller can send its own diagram rules.
  if (request.action == "architecture_diagram_spec") {
    if (present_and_not_blank(request.instruction)) {
      prompt += "\n\n";
      prompt += *request.instruction;
    } else {
      prompt += kDiagramTask;
    }
    return prompt;
  }
  // Translate also skips the title. An empty target_language string is used as it is; only an
  // absent one falls back to Simplified Chinese.
  if (request.action == "translate") {
    prompt += "\n\n任务：将内容翻译为";
    prompt += request.target_language ? *request.target_language : std::string("简体中文");
    prompt += "，保留 Markdown 格式。只输出译文。";
    return prompt;
  }
  prompt += kTaskLabel;
  if (request.action == "summarize") {
    prompt += "用简洁的中文要点总结笔记，使用 Markdown 无序列表。只输出摘要。";
  } else if (request.action == "polish") {
    prompt += "润色用户提供的 Markdown，修正语病与标点，优化表达，保留原有结构与含义。只输出润色后的完整 Markdown。";
  } else if (request.action == "custom" && request.instruction) {
    prompt += *request.instruction;
  } else {
    prompt += kDefaultTask;
  }
  // The title goes on its own line after the task, but only for the actions that reach this point.
  if (present_and_not_blank(request.note_title)) {
    prompt += "\n笔记标题：";
    prompt += *request.note_title;
  }
  return prompt;
}

std::string build_assist_user_content(const AiAssistRequest& request) {
  const std::string_view note = core::trim_unicode_whitespace(request.markdown);
  // A selection that is non-blank after trimming is sent after the whole note, below a separator.
  // A blank selection sends only the trimmed note. For example, markdown " # t\nx " with selection
  // " x " sends "# t\nx" as the note and "x" as the selection.
  if (request.selection) {
    const std::string_view selected = core::trim_unicode_whitespace(*request.selection);
    if (!selected.empty()) {
      return "笔记全文（供参考）：\n" + std::string(note) + "\n\n---\n\n请处理以下选区：\n" + std::string(selected);
    }
  }
  return std::string(note);
}

}  // namespace qvl::app
