#include "permission_bits.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace qvl::sys {

SysResult<void> drop_group_other_bits(const std::filesystem::path& path) {
  // O_PATH opens without reading, so a FIFO never blocks here; the mode is changed on the
  // file this descriptor holds, which a rename meanwhile cannot swap.
  int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return {};
    return std::unexpected(OsError::last());
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    OsError error = OsError::last();
    ::close(fd);
    return std::unexpected(error);
  }
  if (!S_ISREG(st.st_mode) || (st.st_mode & 077) == 0) {
    ::close(fd);
    return {};
  }
  // fchmod refuses an O_PATH descriptor; its /proc name reaches the same inode.
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  int result = ::chmod(self.c_str(), static_cast<mode_t>(st.st_mode & 07700));
  OsError error = OsError::last();
  ::close(fd);
  if (result != 0) return std::unexpected(error);
  return {};
}

SysResult<void> set_permission_bits(const std::filesystem::path& path, unsigned mode) {
  if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) return std::unexpected(OsError::last());
  return {};
}

}  // namespace qvl::sys
