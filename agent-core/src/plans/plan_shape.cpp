/*
 * Refuses before any write the plan shapes the file system cannot carry out. check_plan_shape
 * checks every category and every non-external change against exceeds_name_limits, then gathers
 * the categories and the parent folders of every file the plan writes, and refuses a written path
 * found in that set.
 */
#include "plans/plan_shape.h"

#include <climits>
#include <set>

#include "vault/resolve_change_path.h"

namespace qvl::core {

std::string note_and_folder_message(std::string_view path) {
  return std::string(path) + " 不能既是笔记又是分类";
}

bool exceeds_name_limits(const CanonicalVault& vault, std::string_view relative) {
  // The "+ 1" counts the slash between the vault path and `relative`, and ">=" leaves room for the
  // terminating NUL that PATH_MAX includes.
  if (vault.path().native().size() + 1 + relative.size() >= PATH_MAX) return true;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = relative.find('/', start);
    std::size_t end = slash == std::string_view::npos ? relative.size() : slash;
    // Each slash-separated segment is measured alone: "a/bcd" gives lengths 1 and 3. An empty
    // segment from "//" has length zero and passes.
    if (end - start > NAME_MAX) return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

Result<void> check_plan_shape(const CanonicalVault& vault, const Plan& plan) {
  // Seeded with the categories, so a note written at the name of a category to create is refused
  // too.
  std::set<std::string> folders(plan.directories.begin(), plan.directories.end());
  for (const auto& directory : plan.directories) {
    if (exceeds_name_limits(vault, directory)) return fail(kInvalidPath, kNameTooLongMessage);
  }
  for (const auto& change : plan.changes) {
    if (change.path.starts_with(kExternalPrefix)) continue;
    if (exceeds_name_limits(vault, change.path)) return fail(kInvalidPath, kNameTooLongMessage);
    // A removal adds no folders: only a written file needs its parents to be folders.
    if (!change.after) continue;
    for (std::size_t slash = change.path.find('/'); slash != std::string::npos;
         slash = change.path.find('/', slash + 1)) {
      // "a/b/c.md" adds "a" and "a/b", never the file's own path.
      folders.insert(change.path.substr(0, slash));
    }
  }
  for (const auto& change : plan.changes) {
    if (change.after && folders.contains(change.path)) {
      return fail(kInvalidPlan, note_and_folder_message(change.path));
    }
  }
  return {};
}

}  // namespace qvl::core
