/*
 * Finds the folder for the agent socket from the effective uid alone and builds the socket's path
 * inside it. The per-user runtime folder is used when check_private_folder accepts it. Otherwise a
 * per-user folder under /tmp is made and checked by ensure_private_folder.
 */
#include "agent_socket_path.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "private_folder.h"

namespace qvl::sys {

SysResult<std::filesystem::path> agent_socket_folder(const std::filesystem::path& runtime_folder,
                                                     const std::filesystem::path& fallback_folder) {
  if (check_private_folder(runtime_folder)) return runtime_folder;
  return ensure_private_folder(fallback_folder);
}

SysResult<std::filesystem::path> agent_socket_folder() {
  std::string uid = std::to_string(::geteuid());
  return agent_socket_folder("/run/user/" + uid, "/tmp/qvl-" + uid);
}

SysResult<std::filesystem::path> agent_socket_path(const std::filesystem::path& folder,
                                                   std::string_view socket_name) {
  // An empty name, a slash or a NUL would turn the result into something other than one file
  // directly in the folder.
  if (socket_name.empty() || socket_name.find('/') != std::string_view::npos ||
      socket_name.find('\0') != std::string_view::npos) {
    return std::unexpected(OsError::own("invalid socket name"));
  }
  std::filesystem::path socket = folder / (std::string(socket_name) + ".sock");
  // sun_path holds the name and its terminating NUL.
  if (socket.native().size() >= sizeof(sockaddr_un{}.sun_path)) {
    // On Linux sun_path is 108 bytes, so a path of up to 107 bytes fits.
    return std::unexpected(OsError::from_errno(ENAMETOOLONG));
  }
  return socket;
}

SysResult<std::filesystem::path> agent_socket_path(std::string_view socket_name) {
  auto folder = agent_socket_folder();
  // A folder error is passed on unchanged.
  if (!folder) return folder;
  return agent_socket_path(*folder, socket_name);
}

}  // namespace qvl::sys
