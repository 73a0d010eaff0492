#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_request.h"
#include "base/fault.h"
#include "settings/cache_folder.h"
#include "vault/canonical_vault.h"

namespace qvl::app {

inline constexpr std::string_view kNotChosen = "不允许读写笔记库和授权目录以外未经选择的文件";

// Where the page's commands that take an absolute path may reach: the bound vault (below
// it by the path's text, never through a link), and outside it only the grant's folders,
// the program's own cache folder (print pages, renderer runs) and the paths the person
// chose in this run (chosen_paths).
struct FileReach {
  std::optional<core::CanonicalVault> vault;
  std::vector<std::filesystem::path> folders;  // canonical
};

// The reach of the running program: its bound vault, the folders of its saved grant (one
// that cannot be read adds none), its cache folder `cache`. None without the agent state,
// which only a test of one body lacks: such a body reaches what it is given.
std::optional<FileReach> file_reach(const AppHandle& app, const CacheFolder& cache);

// The bytes of the regular file `path`:
// - a path whose text lies below the vault is read through the vault's open folder by
//   the path's names, following no link, so a note swapped for a link (to anything) since
//   the listing is refused with "不允许操作笔记目录外的文件: {path}";
// - any other path is resolved; it must be chosen or lie in the reach's folders (else
//   "不允许读写笔记库和授权目录以外未经选择的文件: {path}"), and is read by its canonical
//   path, following no link after the check.
// At most `limit` bytes are read (a caller that refuses more passes its limit + 1).
// Other refusals: "文件不存在: {path}", "路径不是文件: {path}", "读取失败: {cause}".
core::Result<std::string> read_reached_file(const FileReach& reach, std::string_view path,
                                          std::size_t limit = static_cast<std::size_t>(-1));

// Checks that a file may be written at `path`: below the vault where it resolves there
// (resolve_target_in_vault), else where it resolves (resolve_target_path) is chosen or in
// the reach's folders. Refusals: the guards' texts; kNotChosen as above.
core::Result<void> check_write_reach(const FileReach& reach, std::string_view path);

}  // namespace qvl::app
