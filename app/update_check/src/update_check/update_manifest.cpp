/*
 * Parses the update manifest JSON into an UpdateManifest and keeps a compiled-in copy of it.
 * read_update_manifest requires an object with string "version" and "downloadUrl". It accepts
 * "downloadUrlArm64" as a string or null, and "releaseNotes" as a list of strings; other keys are
 * ignored. builtin_update_manifest runs the compiled copy through the same reader, so a malformed
 * copy shows up as a refusal at run time.
 */
#include "update_check/update_manifest.h"

#include "base/json_reader.h"

#ifndef QVL_UPDATE_DOWNLOAD_HOST
#error "QVL_UPDATE_DOWNLOAD_HOST names the maker's download site (a build setting)"
#endif

namespace qvl::app {
namespace {

// Adjacent string literals join at compile time, so each download address is the build's host
// followed by /downloads/ and, for the installers, a file name.
#define QVL_DOWNLOADS "https://" QVL_UPDATE_DOWNLOAD_HOST "/downloads/"

// Equal to the published file of this version, so the comparison falls back to what the
// maker announced; only four of its members are read. The two addresses the program reads
// lead to the download page, where a Linux user finds what to install (the other keys name
// the installers of other systems).
constexpr std::string_view kBuiltinManifest = R"({
  "version": "1.4.3",
  "releaseDate": "2026-10-14",
  "highlights": [
    "表格双方案",
    "目录导航",
    "工具条优化"
  ],
  "releaseNotesIntro": "v1.4.3 改善表格操作与目录阅读，优化工具条显示及选中反馈。",
  "releaseNotesPatchTitle": "v1.4.3 编辑与导航优化",
  "releaseNotesMajorTitle": "v1.4 本地 AI 工具接入",
  "releaseNotesPatch": [
    "新增：表格提供边缘操作和顶部工具条两种方案，可在设置中选择；保留插入、合并、拆分、删除与撤销",
    "优化：目录用缩进和字重区分层级，标题等级按需显示；支持拖动宽度并记住选择",
    "修复：表格手柄只跟随当前选中目标，减少悬停重叠；顶部表格条与 AI 条并列，未配置 AI 时仍保留视图开关"
  ],
  "releaseNotesMajor": [
    "新增：AI 工具接入，经你同意后 AI 助手可通过 MCP 读取和修改笔记库中的笔记",
    "新增：每次修改先生成计划，确认后原子写入，并可在历史中恢复",
    "优化：访问权限按笔记库分别设置，可随时关闭或收回"
  ],
  "downloadUrl": ")" QVL_DOWNLOADS R"(",
  "downloadUrlArm64": ")" QVL_DOWNLOADS R"(",
  "releaseNotes": [
    "新增：表格提供边缘操作和顶部工具条两种方案，可在设置中选择；保留插入、合并、拆分、删除与撤销",
    "优化：目录用缩进和字重区分层级，标题等级按需显示；支持拖动宽度并记住选择",
    "修复：表格手柄只跟随当前选中目标，减少悬停重叠；顶部表格条与 AI 条并列，未配置 AI 时仍保留视图开关"
  ],
  "downloadUrlNsisX64": ")" QVL_DOWNLOADS R"(Quorvel_1.4.3_x64-setup.exe",
  "downloadUrlNsisArm64": ")" QVL_DOWNLOADS R"(Quorvel_1.4.3_arm64-setup.exe",
  "downloadUrlMsixBundle": ")" QVL_DOWNLOADS R"(Quorvel_1.4.3_multiarch.msixbundle",
  "downloadUrlMsixX64": ")" QVL_DOWNLOADS R"(Quorvel_1.4.3_x64.msix",
  "downloadUrlMsixArm64": ")" QVL_DOWNLOADS R"(Quorvel_1.4.3_arm64.msix",
  "releaseNotesPatchHistoryTitle": "v1.4 其他更新（2 个版本）",
  "releaseNotesPatchHistory": [
    {
      "version": "1.4.2",
      "title": "v1.4.2 更新",
      "notes": [
        "修复：AI 工具接入在笔记库路径含空格时无法连接",
        "优化：历史记录按时间分组，恢复前显示将要改动的笔记",
        "修复：导入的 Markdown 文件中图片路径偶尔失效"
      ]
    },
    {
      "version": "1.4.1",
      "title": "v1.4.1 更新",
      "notes": [
        "修复：首次启动时设置窗口偶尔空白",
        "优化：大笔记库的目录加载更快",
        "修复：拖动排序后目录顺序偶尔未保存"
      ]
    }
  ]
}
)";

#undef QVL_DOWNLOADS

// Returns null for an absent key instead of throwing, so callers can tell a missing member from
// one of the wrong type.
const core::Json* member(const core::Json& object, const char* key) {
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace

std::expected<UpdateManifest, std::string> read_update_manifest(std::string_view text) {
  auto value = core::read_json(text);
  if (!value) return std::unexpected(value.error());
  if (!value->is_object()) return std::unexpected("the manifest is " + core::json_type_name(*value) + ", not an object");
  UpdateManifest manifest;
  // Both required members go through one loop: each must exist and be a string. The first failure
  // ends the read, so a fault in "version" is reported before one in "downloadUrl".
  for (auto [key, into] : {std::pair{"version", &manifest.version}, std::pair{"downloadUrl", &manifest.download_url}}) {
    const core::Json* found = member(*value, key);
    if (!found) return std::unexpected(std::string("missing field `") + key + "`");
    if (!found->is_string()) {
      return std::unexpected(std::string("`") + key + "` is " + core::json_type_name(*found) + ", not a string");
    }
    *into = found->get<std::string>();
  }
  // Null and absence both leave the arm64 address empty; any other non-string type is refused.
  if (const core::Json* arm = member(*value, "downloadUrlArm64"); arm && !arm->is_null()) {
    if (!arm->is_string()) {
      return std::unexpected("`downloadUrlArm64` is " + core::json_type_name(*arm) + ", not a string or null");
    }
    manifest.download_url_arm64 = arm->get<std::string>();
  }
  // Absent notes leave the list empty, but a single non-string entry refuses the whole manifest
  // instead of being skipped.
  if (const core::Json* notes = member(*value, "releaseNotes")) {
    if (!notes->is_array()) return std::unexpected("`releaseNotes` is " + core::json_type_name(*notes) + ", not a list");
    for (const auto& note : *notes) {
      if (!note.is_string()) {
        return std::unexpected("an entry of `releaseNotes` is " + core::json_type_name(note) + ", not a string");
      }
      manifest.release_notes.push_back(note.get<std::string>());
    }
  }
  return manifest;
}

std::string_view builtin_update_manifest_text() { return kBuiltinManifest; }

core::Result<UpdateManifest> builtin_update_manifest() {
  // The copy is parsed again on each call. A reader failure is wrapped as a refusal carrying the
  // reader's message.
  auto manifest = read_update_manifest(kBuiltinManifest);
  if (!manifest) return core::refuse("读取内置更新信息失败", manifest.error());
  return std::move(*manifest);
}

}  // namespace qvl::app
