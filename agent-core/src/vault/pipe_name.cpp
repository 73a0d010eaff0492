#include "vault/pipe_name.h"

#include <mutex>

#include "agent_socket_path.h"
#include "base/sha256.h"

namespace qvl::core {

std::string agent_pipe_name(const std::filesystem::path& config_dir) {
  // Asked on every tool call, nearly always for the one configuration folder of the
  // process: the last answer is kept.
  static std::mutex mutex;
  static std::string last_folder;
  static std::string last_name;
  {
    std::lock_guard lock(mutex);
    if (!last_name.empty() && last_folder == config_dir.native()) return last_name;
  }
  std::string name = "qvl-agent-" + sha256_hex(config_dir.native());
  std::lock_guard lock(mutex);
  last_folder = config_dir.native();
  last_name = name;
  return name;
}

Result<std::filesystem::path> agent_pipe_path(const std::filesystem::path& config_dir) {
  auto socket = sys::agent_socket_path(agent_pipe_name(config_dir));
  if (!socket) return std::unexpected(io_fault(socket.error()));
  return *socket;
}

std::string agent_channel_unusable_text(const Fault& fault) {
  return "AI 通道不可用，App 与 AI 助手无法连接: " + fault.message +
         "。请删除该文件夹或把它改为仅当前用户可用（属于当前用户，权限 0700），然后重启 Quorvel";
}

}  // namespace qvl::core
