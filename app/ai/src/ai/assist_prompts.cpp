/*
 * Builds the two messages of a writing-assist request and reads the request from JSON.
 * RecordLayout makes action and markdown required and the rest optional. The system prompt is the
 * fixed assistant instructions plus a task chosen by the action, and for most actions the note
 * title. The user message is the trimmed note, followed by the trimmed selection when one is
 * given.
 */
#include "ai/assist_prompts.h"

#include <fmt/format.h>

#include <array>

#include "base/unicode_text.h"
#include "commands/record_reader.h"

namespace qvl::app {

template <>
struct RecordLayout<AiAssistRequest> {
  static constexpr RecordShape kShape{"AiAssistRequest", 7, 7};
  // Field order is also the order of the array form of the argument.
  static constexpr auto kFields = std::tuple{
      required_field("action", &AiAssistRequest::action), required_field("markdown", &AiAssistRequest::markdown),
      field("selection", &AiAssistRequest::selection),    field("instruction", &AiAssistRequest::instruction),
      field("noteTitle", &AiAssistRequest::note_title),   field("targetLanguage", &AiAssistRequest::target_language),
      field("maxTokens", &AiAssistRequest::max_tokens)};
};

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

// An absent text and a whitespace-only one are treated alike.
bool present_and_not_blank(const std::optional<std::string>& text) {
  return text && !core::trim_unicode_whitespace(*text).empty();
}

}  // namespace

std::expected<AiAssistRequest, std::string> ai_assist_request_from_value(const Json& value) {
  return read_record<AiAssistRequest>(value);
}

std::string build_assist_system_prompt(const AiAssistRequest& request) {
  std::string prompt(kAssistantPrompt);
  // The diagram action returns early: a non-blank instruction replaces the task text entirely, and
  // the note title is never added.
  if (request.action == "architecture_diagram_spec") {
    if (present_and_not_blank(request.instruction)) {
      prompt += "\n\n";
      prompt += *request.instruction;
    } else {
      prompt += kDiagramTask;
    }
    return prompt;
  }
  if (request.action == "translate") {
    prompt += "\n\n任务：将内容翻译为";
    // An absent language falls back to Simplified Chinese; a present one is inserted as given,
    // even when blank. This branch adds no note title either.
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
  if (present_and_not_blank(request.note_title)) {
    prompt += "\n笔记标题：";
    prompt += *request.note_title;
  }
  return prompt;
}

std::string build_assist_user_content(const AiAssistRequest& request) {
  const std::string_view note = core::trim_unicode_whitespace(request.markdown);
  // A blank selection is ignored and the whole note is sent alone.
  if (request.selection) {
    const std::string_view selected = core::trim_unicode_whitespace(*request.selection);
    if (!selected.empty()) {
      return "笔记全文（供参考）：\n" + std::string(note) + "\n\n---\n\n请处理以下选区：\n" + std::string(selected);
    }
  }
  return std::string(note);
}

}  // namespace qvl::app
