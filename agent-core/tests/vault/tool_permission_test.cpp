/*
 * Checks check_tool_permission for every pairing of a tool name with one of five grants, each with
 * access enabled. Read tools and save_current_note run under every grant here; note-writing tools
 * need write; moving, renaming, folder creation and planned changes need write and manage
 * together; export_note needs export alone. The two unknown names are allowed under every grant,
 * and each refusal is the same PERMISSION_DENIED fault.
 */
#include "vault/tool_permission.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qvl::core {
namespace {

// Rows: tools; columns: which of the grants below lets the tool run.
TEST(CheckToolPermission, RightsMatrix) {
  struct Grant {
    const char* name;
    bool write, manage, export_notes;
  };
  const std::vector<Grant> grants{
      {"none", false, false, false},  {"write", true, false, false},
      {"manage", false, true, false}, {"write+manage", true, true, false},
      {"export", false, false, true},
  };
  struct Row {
    std::string tool;
    // allowed[g] pairs with grants[g], so every row must hold exactly grants.size() values.
    std::vector<bool> allowed;  // one per grant, in the order above
  };
  const std::vector<Row> matrix{
      {"read_note", {true, true, true, true, true}},
      {"list_notes", {true, true, true, true, true}},
      {"search_notes", {true, true, true, true, true}},
      {"list_operations", {true, true, true, true, true}},
      {"get_current_note", {true, true, true, true, true}},
      {"save_current_note", {true, true, true, true, true}},
      {"create_note", {false, true, false, true, false}},
      {"append_note", {false, true, false, true, false}},
      {"patch_note", {false, true, false, true, false}},
      {"insert_image", {false, true, false, true, false}},
      {"restore_operation", {false, true, false, true, false}},
      {"move_note", {false, false, false, true, false}},
      {"rename_note", {false, false, false, true, false}},
      {"create_folder", {false, false, false, true, false}},
      {"plan_changes", {false, false, false, true, false}},
      {"apply_changes", {false, false, false, true, false}},
      {"export_note", {false, false, false, false, true}},
      // Names are compared byte for byte: a near miss is another (unknown) tool.
      {"Create_Note", {true, true, true, true, true}},
      {"export_note ", {true, true, true, true, true}},
  };
  for (const Row& row : matrix) {
    for (std::size_t g = 0; g < grants.size(); ++g) {
      // Only enabled and the three rights are set; every other Access field keeps its default
      // value.
      Access access;
      access.enabled = true;
      access.write = grants[g].write;
      access.manage = grants[g].manage;
      access.export_ = grants[g].export_notes;
      auto r = check_tool_permission(access, row.tool);
      EXPECT_EQ(r.has_value(), row.allowed[g]) << row.tool << " with " << grants[g].name;
      if (!r) {
        EXPECT_EQ(r.error(),
                  new_fault("PERMISSION_DENIED", "此操作尚未授权，请在 AI 工具接入设置中开启"));
      }
    }
  }
}

}  // namespace
}  // namespace qvl::core
