/*
 * Tests how a note-assist request turns into chat text. build_assist_system_prompt appends one
 * task per action to the fixed preamble kA, and build_assist_user_content trims the note and
 * quotes a selection after it. ai_assist_request_from_value decodes a request from an object or a
 * positional array and refuses bad types.
 */
#include "ai/assist_prompts.h"

#include <gtest/gtest.h>

namespace qvl::app {
namespace {

using core::Json;

// Every system prompt starts with this preamble; the expected prompts below are built from it.
const std::string kA =
    "你是「Quorvel」笔记应用内置的写作助手。用户笔记以 Markdown 保存。请只输出可直接插入笔记的正文，不要解释、不要包裹 "
    "```markdown 代码块，除非用户明确要求代码示例。";

AiAssistRequest request(std::string action) {
  AiAssistRequest r;
  r.action = std::move(action);
  // Blanks at both ends let the user-content test show that the note is trimmed.
  r.markdown = "  # 笔记\n正文  \n";
  return r;
}

TEST(AssistSystemPrompt, ComposesEachActionsTask) {
  struct Case {
    const char* what;
    AiAssistRequest request;
    std::string prompt;
  };
  // with takes the request by value, applies the change and returns the copy, so each case starts
  // from a fresh request.
  auto with = [](AiAssistRequest r, auto change) {
    change(r);
    return r;
  };
  // Any unmatched action gets def. Actions must match exactly, so "Summarize" and " polish" fall
  // back to it, as does custom without an instruction.
  const std::string def = kA + "\n\n任务：按用户要求处理笔记内容。";
  const std::string diagram =
      kA + "\n\n任务：根据笔记用 diagram-design 规则选型并输出结构 JSON（含 diagram_type）。只输出 JSON，不要 markdown 代码块。全部简体中文。";
  // A title is added on its own line after the summarize task without trimming, and a blank title
  // adds nothing. Translation defaults to Simplified Chinese, but an empty target language is
  // inserted as it is. A custom instruction becomes the task untrimmed. For the diagram spec, a
  // blank instruction selects the fixed task and drops the title, while any other instruction
  // replaces the task line entirely.
  Case cases[] = {
      {"summarize with a title", with(request("summarize"), [](auto& r) { r.note_title = " 周报 "; }),
       kA + "\n\n任务：用简洁的中文要点总结笔记，使用 Markdown 无序列表。只输出摘要。\n笔记标题： 周报 "},
      {"polish, blank title", with(request("polish"), [](auto& r) { r.note_title = "  "; }),
       kA + "\n\n任务：润色用户提供的 Markdown，修正语病与标点，优化表达，保留原有结构与含义。只输出润色后的完整 Markdown。"},
      {"translate default", with(request("translate"), [](auto& r) { r.note_title = "T"; }),
       kA + "\n\n任务：将内容翻译为简体中文，保留 Markdown 格式。只输出译文。"},
      {"translate empty language", with(request("translate"), [](auto& r) { r.target_language = ""; }),
       kA + "\n\n任务：将内容翻译为，保留 Markdown 格式。只输出译文。"},
      {"custom", with(request("custom"), [](auto& r) { r.instruction = " 改写为诗 "; }), kA + "\n\n任务： 改写为诗 "},
      {"custom empty", with(request("custom"), [](auto& r) { r.instruction = ""; }), kA + "\n\n任务："},
      {"custom absent", request("custom"), def},
      {"case differs", request("Summarize"), def},
      {"leading blank", request(" polish"), def},
      {"diagram blank instruction", with(request("architecture_diagram_spec"), [](auto& r) {
         r.instruction = "  ";
         r.note_title = "T";
       }),
       diagram},
      {"diagram instruction", with(request("architecture_diagram_spec"), [](auto& r) { r.instruction = " 画流程 "; }),
       kA + "\n\n 画流程 "},
  };
  for (const auto& c : cases) EXPECT_EQ(build_assist_system_prompt(c.request), c.prompt) << c.what;
}

TEST(AssistUserContent, QuotesTheNoteAndTheSelection) {
  auto r = request("polish");
  EXPECT_EQ(build_assist_user_content(r), "# 笔记\n正文");
  // A selection made only of blanks is treated as absent.
  r.selection = " \n ";
  EXPECT_EQ(build_assist_user_content(r), "# 笔记\n正文");
  // A real selection is trimmed and placed after the whole note, with a separator between them.
  r.selection = " 正文 ";
  EXPECT_EQ(build_assist_user_content(r), "笔记全文（供参考）：\n# 笔记\n正文\n\n---\n\n请处理以下选区：\n正文");
  r.selection.reset();
  // A note made only of blanks, U+3000 included, gives empty content.
  r.markdown = " \u3000\n";
  EXPECT_EQ(build_assist_user_content(r), "");
}

TEST(AiAssistRequestReader, DecodesStrictly) {
  // The title is not read from either spelling used here, and unknown keys are skipped, so
  // note_title stays absent; a null selection or maxTokens also counts as absent.
  auto ok = ai_assist_request_from_value(
      Json::parse(R"({"action":"x","markdown":"m","note_title":"a","notetitle":"b","selection":null,"maxTokens":null})"));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_FALSE(ok->note_title);
  EXPECT_FALSE(ok->selection);
  EXPECT_FALSE(ok->max_tokens);
  // Array positions follow field order: action, markdown, three nulls, the title fifth, a null,
  // then maxTokens. A zero count is kept as a value, not taken as absent.
  auto array = ai_assist_request_from_value(Json::parse(R"(["x","m",null,null,"T",null,0])"));
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->note_title, "T");
  EXPECT_EQ(array->max_tokens, 0u);
  // Refused: a missing action or markdown, a non-string action, a maxTokens of 2^32 (too big for
  // 32 bits), a negative or fractional count, a non-string selection, and a two-element array, so
  // the positional form needs every position.
  for (const char* refused :
       {R"({"markdown":"m"})", R"({"action":"x"})", R"({"action":1,"markdown":"m"})",
        R"({"action":"x","markdown":"m","maxTokens":4294967296})", R"({"action":"x","markdown":"m","maxTokens":-1})",
        R"({"action":"x","markdown":"m","maxTokens":1.5})", R"({"action":"x","markdown":"m","selection":5})",
        R"(["x","m"])"}) {
    EXPECT_FALSE(ai_assist_request_from_value(Json::parse(refused))) << refused;
  }
}

}  // namespace
}  // namespace qvl::app
