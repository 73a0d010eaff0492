#pragma once

#include <filesystem>
#include <string_view>

#include "vault/canonical_vault.h"
#include "base/fault.h"

namespace qvl::core {

// Marks a plan change whose target is the outside file a note was imported from.
inline constexpr std::string_view kExternalPrefix = "@external:";

// The full path that a plan change with target `change_path` writes.
// - A vault-relative target is resolve_relative_path's full path (and its refusals).
// - "@external:" (exact case) followed by an absolute path names an existing outside
//   file. It must lie inside one of the grant's `externalDirectories`, compared
//   component by component on canonical paths; the answer is its canonical path, so the
//   writer replaces the file itself and never a link to it. Entries of the grant that are
//   relative or cannot be resolved are skipped.
//   - the path after the prefix is relative or holds U+0000: INVALID_PATH "无效路径";
//   - the file does not exist or cannot be resolved: IO_ERROR with the system's message;
//   - load_access's failure is the answer;
//   - no authorised folder holds it: EXTERNAL_SYNC_AUTH_REQUIRED "外部同步源目录未授权".
Result<std::filesystem::path> resolve_change_path(const std::filesystem::path& config_dir,
                                                  const CanonicalVault& vault,
                                                  std::string_view change_path);

}  // namespace qvl::core
