/*
 * Turns a plan change's target into the path to write. Plain targets go through
 * resolve_relative_path. "@external:" targets are canonicalised and must fall under a folder
 * listed in the grant loaded from config_dir.
 */
#include "vault/resolve_change_path.h"

#include "vault/access.h"
#include "canonical_path.h"
#include "vault/relative_path.h"

namespace qvl::core {
namespace {

// Used both for the target and for each grant entry, so relative entries are skipped as well.
bool usable_absolute(std::string_view path) {
  return !path.empty() && path.front() == '/' && path.find('\0') == std::string_view::npos;
}

}  // namespace

Result<std::filesystem::path> resolve_change_path(const std::filesystem::path& config_dir,
                                                  const CanonicalVault& vault,
                                                  std::string_view change_path) {
  if (!change_path.starts_with(kExternalPrefix)) {
    auto resolved = resolve_relative_path(vault, change_path);
    if (!resolved) return std::unexpected(resolved.error());
    return std::move(resolved->full);
  }

  std::string_view outside = change_path.substr(kExternalPrefix.size());
  // A relative target would name a different file in each program, depending on where
  // it was started.
  if (!usable_absolute(outside)) return fail(kInvalidPath, "无效路径");
  auto target = sys::canonical_path(std::filesystem::path(outside));
  if (!target) return std::unexpected(io_fault(target.error()));

  // The grant is read only after the target resolves, so a missing file fails first with IO_ERROR.
  auto access = load_access(config_dir);
  if (!access) return std::unexpected(access.error());
  for (const std::string& entry : access->external_directories) {
    if (!usable_absolute(entry)) continue;
    auto folder = sys::canonical_path(entry);
    if (!folder) continue;
    // The first listed folder that holds the target wins; the answer is the canonical target, not
    // the text as written.
    if (sys::path_contains(*folder, *target)) return std::move(*target);
  }
  return fail(kExternalSyncAuthRequired, "外部同步源目录未授权");
}

}  // namespace qvl::core
