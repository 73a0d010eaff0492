/*
 * Builds the tools/list answer from the static kTools table, in table order. Each ToolEntry
 * becomes a descriptor. Its input schema starts with every required key as a plain string and then
 * lays the entry's further property schemas over them. Its annotations follow from read_only and
 * the tool's name. Schemas come from small functions called anew for each descriptor, so every
 * list answer is a fresh value and nothing is shared between calls.
 */
#include "tool_catalogue.h"

#include <initializer_list>
#include <string_view>
#include <utility>

#include "export/export_format.h"

namespace qvl::server {
namespace {

using core::Json;

struct ToolEntry {
  std::string_view name;
  std::string_view description;
  // Kept in this order in the schema's required array.
  std::initializer_list<std::string_view> required;
  // Further property schemas; a key that is also required has its plain string schema
  // replaced, so each key occurs once.
  std::initializer_list<std::pair<std::string_view, Json (*)()>> properties;
  // Gives readOnlyHint directly and destructiveHint inverted.
  bool read_only;
};

Json plain_string() { return Json{{"type", "string"}}; }

Json offset_schema() { return Json{{"type", "integer"}, {"minimum", 0}}; }

// Page sizes run from 1 to 100 inclusive; offsets only need to be non-negative.
Json limit_schema() { return Json{{"type", "integer"}, {"minimum", 1}, {"maximum", 100}}; }

Json heading_id_schema() {
  return Json{{"type", "string"}, {"description", "read_note 返回的唯一章节 id；省略则追加末尾"}};
}

Json confirmed_schema() {
  return Json{{"type", "boolean"}, {"description", "仅在使用者已确认清单时设为 true"}};
}

Json save_path_schema() {
  return Json{{"type", "string"},
              {"description", "处理 UNSAVED_CHANGES 时传原目标相对路径，当前笔记改变则拒绝保存"}};
}

Json format_schema() {
  Json formats = Json::array();
  // The enum follows core::kExportFormats, so a format added there shows up in the schema with no
  // change here.
  for (std::string_view format : core::kExportFormats) formats.push_back(format);
  return Json{{"type", "string"}, {"enum", std::move(formats)}};
}

Json section_date_schema() {
  return Json{{"type", "string"},
              {"pattern", "^[0-9]{4}-[0-9]{2}-[0-9]{2}$"},
              {"description",
               "北京时间目标日期 YYYY-MM-DD；仅导出唯一匹配的二级工作日志章节，重复或跨年歧义报错。"
               "省略保留整篇导出。"}};
}

Json file_name_schema() {
  return Json{{"type", "string"},
              {"description",
               "仅文件名，不含目录；扩展名与 format 一致。支持 docx/pdf/zip，不覆盖已有输出；"
               "省略保留 UUID 命名。"}};
}

// insert_image is a tool of its own but not a batch action, so the item schema has no
// place for its image members.
Json change_item_schema() {
  Json properties = {{"action",
                      {{"type", "string"},
                       {"enum", Json::array({"create_note", "append_note", "patch_note", "move_note",
                                             "rename_note", "create_folder"})}}}};
  // Every item key other than action is a plain string. Only action and path are required, and
  // additionalProperties false leaves no room for any key outside this list.
  for (auto key : {"path", "content", "oldText", "newText", "expectedRevision", "destination", "headingId"})
    properties[key] = plain_string();
  return Json{{"type", "object"},
              {"properties", std::move(properties)},
              {"required", Json::array({"action", "path"})},
              {"additionalProperties", false}};
}

Json changes_schema() {
  // A batch holds from 1 to 100 items.
  return Json{{"type", "array"}, {"minItems", 1}, {"maxItems", 100}, {"items", change_item_schema()}};
}

// For an entry whose required key is also in properties, the richer schema is the one that ends up
// in the descriptor, because descriptor writes properties after the required keys. Examples are
// the changes key of plan_changes and the confirmed key of apply_changes.
const ToolEntry kTools[] = {
    {"get_status", "查看授权和连接状态；禁用时请在 App 设置中授权", {}, {}, true},
    {"list_notes",
     "列出已授权笔记库的 Markdown 笔记，使用 offset/limit 分页",
     {},
     {{"offset", offset_schema}, {"limit", limit_schema}},
     true},
    {"search_notes",
     "搜索标题或正文；返回候选路径，不要猜测同名笔记",
     {"query"},
     {{"offset", offset_schema}, {"limit", limit_schema}},
     true},
    {"read_note", "读取笔记及 revision、headingId；写入前必须调用", {"path"}, {}, true},
    {"get_note_links", "查询双链目标和反向链接", {"path"}, {}, true},
    {"create_note",
     "新建 .md 笔记，不覆盖既有文件；operationId 重试时保持相同",
     {"path", "content", "operationId"},
     {},
     false},
    {"append_note",
     "末尾或 headingId 章节追加文字；需要 read_note 的 expectedRevision",
     {"path", "content", "expectedRevision", "operationId"},
     {{"headingId", heading_id_schema}},
     false},
    {"patch_note",
     "唯一 oldText 匹配后替换为 newText，保留其余内容",
     {"path", "oldText", "newText", "expectedRevision", "operationId"},
     {},
     false},
    {"insert_image",
     "保存有效图片到 assets 并插入引用；sourcePath 需授权目录，或传 dataBase64；最大 20 MiB",
     {"path", "expectedRevision", "operationId"},
     {{"headingId", heading_id_schema},
      {"sourcePath", plain_string},
      {"dataBase64", plain_string},
      {"alt", plain_string}},
     false},
    {"create_folder", "创建分类，不覆盖既有目录", {"path", "operationId"}, {}, false},
    {"move_note",
     "移动笔记并更新能够明确解析的双链和相对附件引用",
     {"path", "destination", "expectedRevision", "operationId"},
     {},
     false},
    {"rename_note",
     "重命名笔记，destination 是完整库内相对路径",
     {"path", "destination", "expectedRevision", "operationId"},
     {},
     false},
    {"plan_changes",
     "只生成批量变更影响清单；必须向使用者展示并取得确认，不直接执行",
     {"changes", "operationId"},
     {{"changes", changes_schema}},
     false},
    {"apply_changes",
     "仅在使用者确认 plan_changes 的影响清单后提交；旧计划冲突需重新规划",
     {"planId", "confirmed"},
     {{"confirmed", confirmed_schema}},
     false},
    {"get_current_note", "读取 App 当前笔记和未保存状态；App 关闭时不可用", {}, {}, true},
    {"get_selection", "获取 App 当前选区的 Markdown；App 关闭时不可用", {}, {}, true},
    {"save_current_note",
     "通过 App 保存队列保存未保存内容，之后重新 read_note 再写入",
     {},
     {{"path", save_path_schema}},
     false},
    {"export_note",
     "导出 md/zip/docx/pdf；sectionDate 仅导出指定工作日志日期章节；fileName 为授权导出目录内的文件名"
     "（docx/pdf/zip）；同名返回 EXPORT_CONFLICT，绝不覆盖；Word/PDF 需要 App 打开",
     {"path", "format"},
     {{"format", format_schema}, {"sectionDate", section_date_schema}, {"fileName", file_name_schema}},
     false},
    {"list_operations", "列出修改记录，可用于失败诊断和恢复", {}, {}, true},
    {"restore_operation",
     "恢复已提交操作；当前文件必须仍匹配操作结果，不能覆盖后续编辑",
     {"operationId", "restoreId"},
     {},
     false},
};

Json descriptor(const ToolEntry& tool) {
  Json properties = Json::object();
  Json required = Json::array();
  for (auto key : tool.required) {
    required.push_back(key);
    properties[std::string(key)] = plain_string();
  }
  // Written second, so a key laid over a required one replaces its plain string. For export_note,
  // format becomes the enum schema and still stays in required.
  for (const auto& [key, schema] : tool.properties) properties[std::string(key)] = schema();
  // Only export_note is marked not idempotent; every other tool, the writing ones included, gets
  // idempotentHint true.
  const bool idempotent = tool.name != "export_note";
  // additionalProperties false limits a call's arguments to the keys named in properties, and
  // openWorldHint is false for every tool.
  return Json{{"name", tool.name},
              {"description", tool.description},
              {"inputSchema",
               {{"type", "object"},
                {"properties", std::move(properties)},
                {"required", std::move(required)},
                {"additionalProperties", false}}},
              {"annotations",
               {{"readOnlyHint", tool.read_only},
                {"destructiveHint", !tool.read_only},
                {"idempotentHint", idempotent},
                {"openWorldHint", false}}}};
}

}  // namespace

// Built afresh on each call, and answered for tools/list whatever the grant, the update state or
// the desktop program.
Json tool_catalogue() {
  Json tools = Json::array();
  for (const auto& tool : kTools) tools.push_back(descriptor(tool));
  return tools;
}

}  // namespace qvl::server
