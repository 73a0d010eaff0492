#include "vault/tool_permission.h"

#include <array>

namespace qvl::core {
namespace {

struct Needs {
  bool write = false;
  bool manage = false;
  bool export_notes = false;
};

struct ToolRights {
  std::string_view tool;
  Needs needs;
};

// A restore that touches folders or moves needs `manage` as well; the restore tool
// checks that against the stored operation, which this table cannot see.
constexpr std::array<ToolRights, 11> kToolRights{{
    {"create_note", {true, false, false}},
    {"append_note", {true, false, false}},
    {"patch_note", {true, false, false}},
    {"insert_image", {true, false, false}},
    {"restore_operation", {true, false, false}},
    {"move_note", {true, true, false}},
    {"rename_note", {true, true, false}},
    {"create_folder", {true, true, false}},
    {"plan_changes", {true, true, false}},
    {"apply_changes", {true, true, false}},
    {"export_note", {false, false, true}},
}};

}  // namespace

Result<void> check_tool_permission(const Access& access, std::string_view tool_name) {
  for (const ToolRights& entry : kToolRights) {
    if (entry.tool != tool_name) continue;
    const Needs& needs = entry.needs;
    if ((needs.write && !access.write) || (needs.manage && !access.manage) ||
        (needs.export_notes && !access.export_)) {
      return fail(kPermissionDenied, "此操作尚未授权，请在 AI 工具接入设置中开启");
    }
    return {};
  }
  return {};
}

}  // namespace qvl::core
