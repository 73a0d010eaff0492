#include "vault/pipe_name.h"

#include "agent_socket_path.h"
#include "base/sha256.h"

namespace qvl::core {

std::string agent_pipe_name(const std::filesystem::path& config_dir) {
  return "qvl-agent-" + sha256_hex(config_dir.native());
}

Result<std::filesystem::path> agent_pipe_path(const std::filesystem::path& config_dir) {
  auto socket = sys::agent_socket_path(agent_pipe_name(config_dir));
  if (!socket) return std::unexpected(io_fault(socket.error()));
  return *socket;
}

}  // namespace qvl::core
