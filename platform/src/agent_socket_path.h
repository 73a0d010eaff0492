#pragma once

#include <filesystem>
#include <string_view>

#include "os_error.h"

namespace qvl::sys {

// Where the desktop program's agent socket lives. Both ends derive it from the effective
// uid alone (never from the environment, which an AI client may not pass on):
// /run/user/<uid> when it passes the private-folder rule, else /tmp/qvl-<uid>, created
// 0700 and checked by the same rule.
SysResult<std::filesystem::path> agent_socket_folder();

// The same choice between two given folders: `runtime_folder` when it passes the rule,
// else `fallback_folder`, made and checked by ensure_private_folder.
SysResult<std::filesystem::path> agent_socket_folder(const std::filesystem::path& runtime_folder,
                                                     const std::filesystem::path& fallback_folder);

// The socket file "<socket_name>.sock" in `folder`. `socket_name` is a plain name (the
// agent core derives it from the configuration folder); the whole path must fit a
// Unix socket address, else ENAMETOOLONG. Neither creates nor checks the file.
SysResult<std::filesystem::path> agent_socket_path(const std::filesystem::path& folder,
                                                   std::string_view socket_name);

// agent_socket_path in agent_socket_folder().
SysResult<std::filesystem::path> agent_socket_path(std::string_view socket_name);

}  // namespace qvl::sys
