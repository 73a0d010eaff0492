/*
 * Checks the JSON tool list returned by tool_catalogue(). The tests cover the count, order, names
 * and descriptions, the shape of each input schema, and annotation flags derived from a read-only
 * set. A subset of tools is also compared in full against golden JSON text. Every test builds the
 * catalogue afresh, and the first test also requires two calls to give identical canonical text.
 */
#include "tool_catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/json_reader.h"
#include "base/json_writer.h"

namespace qvl::server {
namespace {

using core::Json;

// Compared as canonical compact text so that an integer written as 1.0 or a reordered
// enum shows up as a difference.
std::string canonical(const Json& value) { return core::compact_json(value); }

// Parses golden text. A parse error is recorded as a non-fatal failure carrying the reader's
// message, and an empty Json comes back so the comparison that follows fails instead of
// dereferencing an error.
Json golden(std::string_view text) {
  auto parsed = core::read_json(text);
  EXPECT_TRUE(parsed) << parsed.error();
  return parsed ? *parsed : Json();
}

// Linear search on the "name" field. The pointer it returns points into `tools`, so callers keep
// the catalogue in a local that outlives it. It returns null when no tool has that name, and
// callers assert non-null before dereferencing.
const Json* find_tool(const Json& tools, std::string_view name) {
  for (const auto& tool : tools)
    if (tool.at("name") == name) return &tool;
  return nullptr;
}

// The expected list is positional: entry i is checked against tools[i], so inserting a tool
// anywhere shifts every later comparison and the size check.
TEST(ToolCatalogue, ListsTheTwentyToolsInOrderWithTheirTexts) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"get_status", "查看授权和连接状态；禁用时请在 App 设置中授权"},
      {"list_notes", "列出已授权笔记库的 Markdown 笔记，使用 offset/limit 分页"},
      {"search_notes", "搜索标题或正文；返回候选路径，不要猜测同名笔记"},
      {"read_note", "读取笔记及 revision、headingId；写入前必须调用"},
      {"get_note_links", "查询双链目标和反向链接"},
      {"create_note", "新建 .md 笔记，不覆盖既有文件；operationId 重试时保持相同"},
      {"append_note", "末尾或 headingId 章节追加文字；需要 read_note 的 expectedRevision"},
      {"patch_note", "唯一 oldText 匹配后替换为 newText，保留其余内容"},
      {"insert_image", "保存有效图片到 assets 并插入引用；sourcePath 需授权目录，或传 dataBase64；最大 20 MiB"},
      {"create_folder", "创建分类，不覆盖既有目录"},
      {"move_note", "移动笔记并更新能够明确解析的双链和相对附件引用"},
      {"rename_note", "重命名笔记，destination 是完整库内相对路径"},
      {"plan_changes", "只生成批量变更影响清单；必须向使用者展示并取得确认，不直接执行"},
      {"apply_changes", "仅在使用者确认 plan_changes 的影响清单后提交；旧计划冲突需重新规划"},
      {"get_current_note", "读取 App 当前笔记和未保存状态；App 关闭时不可用"},
      {"get_selection", "获取 App 当前选区的 Markdown；App 关闭时不可用"},
      {"save_current_note", "通过 App 保存队列保存未保存内容，之后重新 read_note 再写入"},
      {"export_note", "导出 md/zip/docx/pdf；sectionDate 仅导出指定工作日志日期章节；fileName 为授权导出目录内的文件名（docx/pdf/zip）；同名返回 EXPORT_CONFLICT，绝不覆盖；Word/PDF 需要 App 打开"},
      {"list_operations", "列出修改记录，可用于失败诊断和恢复"},
      {"restore_operation", "恢复已提交操作；当前文件必须仍匹配操作结果，不能覆盖后续编辑"},
  };
  const Json tools = tool_catalogue();
  ASSERT_TRUE(tools.is_array());
  // Asserted rather than expected, so a short catalogue stops the test before tools[i] indexes
  // past its end.
  ASSERT_EQ(tools.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Json& tool = tools[i];
    EXPECT_EQ(tool.at("name"), expected[i].first) << i;
    EXPECT_EQ(tool.at("description"), expected[i].second) << expected[i].first;
    // Four keys per descriptor, as the goldens below show: name, description, inputSchema and
    // annotations. Four schema keys: type, properties, required and additionalProperties. An extra
    // or missing key fails here even for tools without a golden.
    EXPECT_EQ(tool.size(), 4u) << expected[i].first;
    EXPECT_EQ(tool.at("inputSchema").size(), 4u) << expected[i].first;
  }
  EXPECT_EQ(canonical(tools), canonical(tool_catalogue()));  // built alike on every call
}

// Every schema must be a closed object. Each required name must appear under properties and may be
// listed only once. For example, required ["path","path"] fails on the second insert, whose
// .second is false.
TEST(ToolCatalogue, SchemasKeepEveryRequiredKeyAndRefuseOthers) {
  for (const Json& tool : tool_catalogue()) {
    const std::string name = tool.at("name");
    const Json& schema = tool.at("inputSchema");
    EXPECT_EQ(schema.at("type"), "object") << name;
    EXPECT_EQ(schema.at("additionalProperties"), false) << name;
    std::set<std::string> seen;
    for (const Json& key : schema.at("required")) {
      EXPECT_TRUE(schema.at("properties").contains(key)) << name << " " << key;
      EXPECT_TRUE(seen.insert(key.get<std::string>()).second) << name << " " << key;
    }
  }
}

// Annotations follow from two facts only. A name in read_only gives readOnlyHint true and
// destructiveHint false, and any other name gives the reverse. Only export_note is non-idempotent.
// For example, read_note expects {true,false,true,false} and export_note expects
// {false,true,false,false}.
TEST(ToolCatalogue, AnnotationsFollowTheReadOnlyTools) {
  const std::set<std::string> read_only = {"get_status",       "list_notes",    "search_notes",
                                           "read_note",        "get_note_links", "get_current_note",
                                           "get_selection",    "list_operations"};
  for (const Json& tool : tool_catalogue()) {
    const std::string name = tool.at("name");
    const bool ro = read_only.contains(name);
    const Json expected = {{"readOnlyHint", ro},
                           {"destructiveHint", !ro},
                           {"idempotentHint", name != "export_note"},
                           {"openWorldHint", false}};
    // Compared as canonical text, so the key order in `expected` does not matter, but an extra
    // annotation key fails.
    EXPECT_EQ(canonical(tool.at("annotations")), canonical(expected)) << name;
  }
}

// Covers a subset of tools with their complete descriptors, including nested property
// descriptions, enums, numeric bounds and the sectionDate pattern. Line breaks and indentation in
// the golden text vanish once it is parsed and written compactly.
TEST(ToolCatalogue, DescriptorsMatchTheirGoldenForm) {
  const std::vector<std::pair<std::string, std::string>> goldens = {
      {"get_status", R"({"name":"get_status","description":"查看授权和连接状态；禁用时请在 App 设置中授权",
        "inputSchema":{"type":"object","properties":{},"required":[],"additionalProperties":false},
        "annotations":{"readOnlyHint":true,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false}})"},
      {"list_notes", R"({"name":"list_notes","description":"列出已授权笔记库的 Markdown 笔记，使用 offset/limit 分页",
        "inputSchema":{"type":"object","properties":{"offset":{"type":"integer","minimum":0},
          "limit":{"type":"integer","minimum":1,"maximum":100}},"required":[],"additionalProperties":false},
        "annotations":{"readOnlyHint":true,"destructiveHint":false,"idempotentHint":true,"openWorldHint":false}})"},
      {"append_note", R"({"name":"append_note","description":"末尾或 headingId 章节追加文字；需要 read_note 的 expectedRevision",
        "inputSchema":{"type":"object","properties":{"path":{"type":"string"},"content":{"type":"string"},
          "expectedRevision":{"type":"string"},"operationId":{"type":"string"},
          "headingId":{"type":"string","description":"read_note 返回的唯一章节 id；省略则追加末尾"}},
          "required":["path","content","expectedRevision","operationId"],"additionalProperties":false},
        "annotations":{"readOnlyHint":false,"destructiveHint":true,"idempotentHint":true,"openWorldHint":false}})"},
      {"insert_image", R"({"name":"insert_image","description":"保存有效图片到 assets 并插入引用；sourcePath 需授权目录，或传 dataBase64；最大 20 MiB",
        "inputSchema":{"type":"object","properties":{"path":{"type":"string"},"expectedRevision":{"type":"string"},
          "operationId":{"type":"string"},
          "headingId":{"type":"string","description":"read_note 返回的唯一章节 id；省略则追加末尾"},
          "sourcePath":{"type":"string"},"dataBase64":{"type":"string"},"alt":{"type":"string"}},
          "required":["path","expectedRevision","operationId"],"additionalProperties":false},
        "annotations":{"readOnlyHint":false,"destructiveHint":true,"idempotentHint":true,"openWorldHint":false}})"},
      {"plan_changes", R"({"name":"plan_changes","description":"只生成批量变更影响清单；必须向使用者展示并取得确认，不直接执行",
        "inputSchema":{"type":"object","properties":{
          "changes":{"type":"array","minItems":1,"maxItems":100,"items":{"type":"object","properties":{
            "action":{"type":"string","enum":["create_note","append_note","patch_note","move_note","rename_note","create_folder"]},
            "path":{"type":"string"},"content":{"type":"string"},"oldText":{"type":"string"},"newText":{"type":"string"},
            "expectedRevision":{"type":"string"},"destination":{"type":"string"},"headingId":{"type":"string"}},
            "required":["action","path"],"additionalProperties":false}},
          "operationId":{"type":"string"}},
          "required":["changes","operationId"],"additionalProperties":false},
        "annotations":{"readOnlyHint":false,"destructiveHint":true,"idempotentHint":true,"openWorldHint":false}})"},
      {"apply_changes", R"({"name":"apply_changes","description":"仅在使用者确认 plan_changes 的影响清单后提交；旧计划冲突需重新规划",
        "inputSchema":{"type":"object","properties":{"planId":{"type":"string"},
          "confirmed":{"type":"boolean","description":"仅在使用者已确认清单时设为 true"}},
          "required":["planId","confirmed"],"additionalProperties":false},
        "annotations":{"readOnlyHint":false,"destructiveHint":true,"idempotentHint":true,"openWorldHint":false}})"},
      {"save_current_note", R"({"name":"save_current_note","description":"通过 App 保存队列保存未保存内容，之后重新 read_note 再写入",
        "inputSchema":{"type":"object","properties":{
          "path":{"type":"string","description":"处理 UNSAVED_CHANGES 时传原目标相对路径，当前笔记改变则拒绝保存"}},
          "required":[],"additionalProperties":false},
        "annotations":{"readOnlyHint":false,"destructiveHint":true,"idempotentHint":true,"openWorldHint":false}})"},
      {"export_note", R"({"name":"export_note","description":"导出 md/zip/docx/pdf；sectionDate 仅导出指定工作日志日期章节；fileName 为授权导出目录内的文件名（docx/pdf/zip）；同名返回 EXPORT_CONFLICT，绝不覆盖；Word/PDF 需要 App 打开",
        "inputSchema":{"type":"object","properties":{"path":{"type":"string"},
          "format":{"type":"string","enum":["md","zip","docx","pdf"]},
          "sectionDate":{"type":"string","pattern":"^[0-9]{4}-[0-9]{2}-[0-9]{2}$","description":"北京时间目标日期 YYYY-MM-DD；仅导出唯一匹配的二级工作日志章节，重复或跨年歧义报错。省略保留整篇导出。"},
          "fileName":{"type":"string","description":"仅文件名，不含目录；扩展名与 format 一致。支持 docx/pdf/zip，不覆盖已有输出；省略保留 UUID 命名。"}},
          "required":["path","format"],"additionalProperties":false},
        "annotations":{"readOnlyHint":false,"destructiveHint":true,"idempotentHint":false,"openWorldHint":false}})"},
      {"restore_operation", R"({"name":"restore_operation","description":"恢复已提交操作；当前文件必须仍匹配操作结果，不能覆盖后续编辑",
        "inputSchema":{"type":"object","properties":{"operationId":{"type":"string"},"restoreId":{"type":"string"}},
          "required":["operationId","restoreId"],"additionalProperties":false},
        "annotations":{"readOnlyHint":false,"destructiveHint":true,"idempotentHint":true,"openWorldHint":false}})"},
  };
  const Json tools = tool_catalogue();
  for (const auto& [name, text] : goldens) {
    const Json* tool = find_tool(tools, name);
    // Asserted, so the first golden whose tool is missing ends the test rather than dereferencing
    // null.
    ASSERT_NE(tool, nullptr) << name;
    EXPECT_EQ(canonical(*tool), canonical(golden(text))) << name;
  }
}

// These four tools take no arguments. Their schema is compared with a literal, which must match
// compact_json's output byte for byte, including its key order.
TEST(ToolCatalogue, ToolsWithoutArgumentsHaveEmptySchemas) {
  const Json tools = tool_catalogue();
  for (auto name : {"get_status", "get_current_note", "get_selection", "list_operations"}) {
    const Json* tool = find_tool(tools, name);
    ASSERT_NE(tool, nullptr) << name;
    EXPECT_EQ(canonical(tool->at("inputSchema")),
              R"({"additionalProperties":false,"properties":{},"required":[],"type":"object"})")
        << name;
  }
}

}  // namespace
}  // namespace qvl::server
