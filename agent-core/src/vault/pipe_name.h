#pragma once

#include <filesystem>
#include <string>

#include "base/fault.h"

namespace qvl::core {

// The name of the agent pipe for a configuration folder: "qvl-agent-" and sha256_hex of
// the folder's path text exactly as given (not resolved, not case-folded, a trailing "/"
// kept), so the desktop program and the tool server meet only when they were given
// byte-for-byte the same text. Never fails.
std::string agent_pipe_name(const std::filesystem::path& config_dir);

// The socket the pipe name stands for: "<agent_pipe_name>.sock" in the user's private
// socket folder (/run/user/<uid>, else /tmp/qvl-<uid>, checked). Derived from the uid and
// the text alone, so both ends agree without sharing an environment. A folder that
// cannot be made or fails its check, or a path too long for a socket, gives IO_ERROR.
Result<std::filesystem::path> agent_pipe_path(const std::filesystem::path& config_dir);

// What the person is told when agent_pipe_path fails with `fault` (a socket folder that
// another user made, say): without the socket the desktop program and the tool server
// cannot meet, and the text says why and what mends it.
std::string agent_channel_unusable_text(const Fault& fault);

}  // namespace qvl::core
