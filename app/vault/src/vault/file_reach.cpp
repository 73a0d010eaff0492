/*
 * Decides which absolute paths the page's file commands may read or write, and reads within that
 * decision. file_reach gathers the bound vault and the canonical forms of the saved grant's
 * folders and the cache folder. read_reached_file and check_write_reach then send a path one of
 * two ways: below the vault, judged by its normalised text, or outside it, where the resolved path
 * must lie in one of those folders or be among chosen_paths. Reads go through read_below, which
 * opens a base folder and reads relative to it.
 */
#include "vault/file_reach.h"

#include <cerrno>

#include "agent/agent_state.h"
#include "canonical_path.h"
#include "vault/chosen_paths.h"
#include "directory_handle.h"
#include "regular_file.h"
#include "vault/access.h"
#include "vault/vault_guards.h"

namespace qvl::app {
namespace {

// Empty folders and folders that cannot be canonicalised are dropped, so such a grant entry widens
// nothing.
void add_folder(std::vector<std::filesystem::path>& folders, const std::filesystem::path& folder) {
  if (folder.empty()) return;
  if (auto canonical = sys::canonical_path(folder)) folders.push_back(std::move(*canonical));
}

// `resolved` must be canonical, as the stored folders are, for path_within and the chosen-path
// lookup to compare like with like.
bool reached_outside(const FileReach& reach, const std::filesystem::path& resolved) {
  for (const auto& folder : reach.folders) {
    if (path_within(folder, resolved)) return true;
  }
  return chosen_paths().contains(resolved);
}

core::Result<std::string> read_below(const std::filesystem::path& base, const std::filesystem::path& relative,
                                   std::string_view path, std::size_t limit) {
  auto root = sys::DirectoryHandle::open(base);
  if (!root) return core::refuse("读取失败", sys::describe(root.error()));
  std::string bytes;
  auto read = sys::read_regular_file_beneath(*root, relative.native(), bytes, limit);
  if (!read) {
    // ELOOP, EXDEV and ENOTDIR are all reported with kOutsideVault, including reads below "/".
    int code = read.error().code;
    if (code == ENOENT) return core::refuse("文件不存在", std::string(path));
    if (code == ELOOP || code == EXDEV || code == ENOTDIR) {
      return core::refuse(kOutsideVault, path);
    }
    return core::refuse("读取失败", sys::describe(read.error()));
  }
  // A success holding false means the entry exists but is no regular file.
  if (!*read) return core::refuse("路径不是文件", std::string(path));
  return bytes;
}

}  // namespace

std::optional<FileReach> file_reach(const AppHandle& app, const CacheFolder& cache) {
  if (!app.agent) return std::nullopt;
  FileReach reach;
  reach.vault = app.agent->bound_vault();
  // A grant that cannot be loaded adds no folders; the vault and the cache folder still count.
  if (auto access = core::load_access(app.agent->config_dir)) {
    for (const auto& folder : access->image_directories) add_folder(reach.folders, folder);
    for (const auto& folder : access->external_directories) add_folder(reach.folders, folder);
    add_folder(reach.folders, access->export_directory);
  }
  if (const auto& folder = cache.path()) add_folder(reach.folders, *folder);
  return reach;
}

core::Result<std::string> read_reached_file(const FileReach& reach, std::string_view path, std::size_t limit) {
  std::string text(path);
  // Relative paths and paths holding a NUL are refused as missing before any file-system call.
  if (text.find('\0') != std::string::npos || !text.starts_with('/')) return core::refuse("文件不存在", text);
  std::filesystem::path asked = std::filesystem::path(text).lexically_normal();
  // The vault root itself falls to the outside branch. For example, "/v/a/../n.md" with the vault
  // "/v" normalises to "/v/n.md" and is read as "n.md" beneath "/v".
  if (reach.vault && asked != reach.vault->path() && path_within(reach.vault->path(), asked)) {
    return read_below(reach.vault->path(), asked.lexically_relative(reach.vault->path()), path, limit);
  }
  auto canonical = sys::canonical_path(asked);
  if (!canonical) return core::refuse("文件不存在", text);
  if (!reached_outside(reach, *canonical)) return core::refuse(kNotChosen, text);
  // The canonical path is read beneath "/" by its names, so the read follows no link after the
  // reach check.
  return read_below("/", canonical->lexically_relative("/"), path, limit);
}

core::Result<void> check_write_reach(const FileReach& reach, std::string_view path) {
  if (reach.vault) {
    // A path whose normalised text lies below the vault must resolve inside the vault; it is never
    // judged against the grant's folders.
    std::filesystem::path asked = std::filesystem::path(std::string(path)).lexically_normal();
    if (path_within(reach.vault->path(), asked)) {
      auto inside = resolve_target_in_vault(reach.vault->path().native(), path);
      if (!inside) return std::unexpected(inside.error());
      return {};
    }
  }
  auto resolved = resolve_target_path(path);
  if (!resolved) return std::unexpected(resolved.error());
  if (!reached_outside(reach, *resolved)) return core::refuse(kNotChosen, path);
  return {};
}

}  // namespace qvl::app
