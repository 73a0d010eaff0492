#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "vault/canonical_vault.h"
#include "base/fault.h"

namespace qvl::core {

// A vault-relative path that passed the path rules.
struct ResolvedPath {
  // The one normalised text of the path: "/" separators, no empty or "." segments, no
  // leading or trailing "/". Keys, records, results and file names use this text only.
  std::string relative;
  // The vault joined with `relative`, not resolved further.
  std::filesystem::path full;

  bool operator==(const ResolvedPath&) const = default;
};

// The normalised form of `path`, a vault-relative path as an assistant or the page
// writes it: "\" reads as "/", repeated and trailing "/" and "." segments after the
// first are dropped ("a/./b.md" and "a//b.md" both give "a/b.md"). The file system is
// not consulted. Refused with INVALID_PATH:
// - "路径不能为空" for an empty path;
// - "无效路径" for a path holding U+0000 (the system's calls would cut the name there)
//   or bytes that are not UTF-8;
// - "仅允许笔记库内相对路径，不允许 .. 或设备路径" for a path holding ":" anywhere
//   (drives, streams, URL schemes), beginning with "/" (absolute, network and device
//   paths), beginning with a "." segment, or holding a ".." segment.
Result<std::string> normalise_relative_path(std::string_view path);

// The folder of a vault-relative path: what stands before its last "/" (or "\", which
// the path rules read as one); empty for a path at the top of the vault.
std::string_view folder_of(std::string_view relative);

// Checks that `path` names a place inside `vault` and answers it normalised and joined.
// After normalise_relative_path, the nearest existing path at or above the target
// (links followed) must lie inside the vault, compared component by component; so a
// folder link that leads out of the vault refuses every path through it, also for files
// that do not exist yet.
// - the vault itself is gone: INVALID_PATH "无效路径";
// - the nearest existing path resolves outside the vault, or a link on the way dangles,
//   so where a write would land cannot be known: PERMISSION_DENIED "路径链接指向笔记库之外";
// - a link on the way is part of a loop: PERMISSION_DENIED "路径链接无法解析";
// - the nearest existing path lies in the vault's configuration folder
//   (CanonicalVault::config_folder): PERMISSION_DENIED "路径指向应用配置目录，不属于笔记库";
// - a path that exists cannot be resolved: IO_ERROR with the system's message.
// The rule holds no lock; callers run it under the vault's "operation" lock, which keeps
// this system's writers out but not other programs. Writers still never follow a link at
// the target name (write_atomic refuses one).
Result<ResolvedPath> resolve_relative_path(const CanonicalVault& vault, std::string_view path);

}  // namespace qvl::core
