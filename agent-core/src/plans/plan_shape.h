#pragma once

#include <string>
#include <string_view>

#include "base/fault.h"
#include "plans/plan.h"
#include "vault/canonical_vault.h"

namespace qvl::core {

inline constexpr std::string_view kNameTooLongMessage = "文件名过长";

// "{path} 不能既是笔记又是分类".
std::string note_and_folder_message(std::string_view path);

// Whether the vault-relative `relative` cannot exist on Linux: a name longer than 255
// bytes, or the whole path in the vault at least PATH_MAX (4096) bytes long.
bool exceeds_name_limits(const CanonicalVault& vault, std::string_view relative);

// What the file system could never carry out, refused before anything is written, so a
// commit never fails halfway on it:
// - a change (other than "@external:") or category whose name exceeds_name_limits:
//   INVALID_PATH kNameTooLongMessage;
// - a name that the plan makes a note (a change with `after`) and also a folder (a
//   category to create, or the folder of another file it writes): INVALID_PLAN
//   note_and_folder_message(path).
Result<void> check_plan_shape(const CanonicalVault& vault, const Plan& plan);

}  // namespace qvl::core
