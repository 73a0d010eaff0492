#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "os_error.h"

namespace qvl::shell {

// Where the page may load local files from through asset://localhost/. Every path is
// canonical; an empty `home` or `config_folder` is one that could not be found.
struct AssetScope {
  // The folders whose files may be served, with everything below them.
  std::vector<std::filesystem::path> folders;
  // The home folder: what lies in one of its hidden entries (~/.ssh, ~/.config, ~/.netrc)
  // is served only through a folder that itself lies inside that entry, such as a vault
  // kept in ~/.notes or the print pages in ~/.cache, never through the home or Documents.
  std::filesystem::path home;
  // Never served, whatever folder holds it: its grant carries the agent's token.
  std::filesystem::path config_folder;
};

// The user's Documents, home, Desktop and Pictures folders and `own_folders` (the
// program's own, such as the print pages' folder), with the home and `config_dir`. A
// folder that does not exist (or whose place cannot be found) is left out, never guessed.
AssetScope asset_scope(const std::filesystem::path& config_dir,
                       const std::vector<std::filesystem::path>& own_folders);

// The file an asset URL path names ("/" followed by the percent-encoded absolute path),
// canonical, when it is a regular file below one of the scope's folders or below `vault`
// (the open vault, wherever it lies; empty for none) after every link is resolved, and
// neither in the configuration folder nor in a hidden entry of the home that the folder
// serving it does not lie in. A NUL, a malformed escape, a relative path or a name
// outside the scope is refused with a text that says which; a missing file gives its
// system error.
sys::SysResult<std::filesystem::path> resolve_asset_path(std::string_view url_path, const AssetScope& scope,
                                                         const std::filesystem::path& vault = {});

// The MIME type by extension (ASCII case ignored), "application/octet-stream" when unknown.
std::string_view mime_type_for(const std::filesystem::path& path);

}  // namespace qvl::shell
