#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "os_error.h"

namespace qvl::shell {

// The folders below which the page may load local files through asset://localhost/:
// the user's Documents, home, Desktop and Pictures folders, each canonical. A folder that
// does not exist (or whose place cannot be found) is left out, never guessed.
std::vector<std::filesystem::path> asset_scope_folders();

// The file an asset URL path names ("/" followed by the percent-encoded absolute path),
// canonical, when it is a regular file below one of `scopes` after every link is resolved.
// A NUL, a malformed escape, a relative path or a name outside the scopes is refused with
// a text that says which; a missing file gives its system error.
sys::SysResult<std::filesystem::path> resolve_asset_path(std::string_view url_path,
                                                         const std::vector<std::filesystem::path>& scopes);

// The MIME type by extension (ASCII case ignored), "application/octet-stream" when unknown.
std::string_view mime_type_for(const std::filesystem::path& path);

}  // namespace qvl::shell
