#include "open_beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace qvl::sys {
namespace {

int close_keeping_errno(int fd) {
  int saved = errno;
  if (fd >= 0) ::close(fd);
  errno = saved;
  return -1;
}

// Plain names only: no empty, "." or ".." component, no U+0000.
bool is_plain_relative(std::string_view relative) {
  if (relative.empty() || relative.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = relative.find('/', start);
    std::string_view name = relative.substr(start, slash == std::string_view::npos ? relative.npos : slash - start);
    if (name.empty() || name == "." || name == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

int open_by_components(int base, std::string_view relative, int flags) {
  int folder = -1;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = relative.find('/', start);
    std::string name(relative.substr(start, slash == std::string_view::npos ? relative.npos : slash - start));
    int at = folder >= 0 ? folder : base;
    bool last = slash == std::string_view::npos;
    int fd = ::openat(at, name.c_str(),
                      last ? flags | O_NOFOLLOW : O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder >= 0) close_keeping_errno(folder);
    if (fd < 0 || last) return fd;
    folder = fd;
    start = slash + 1;
  }
}

}  // namespace

int open_beneath_portable(int base, std::string_view relative, int flags) {
  flags |= O_CLOEXEC;
  if (!is_plain_relative(relative)) {
    errno = EINVAL;
    return -1;
  }
  return open_by_components(base, relative, flags);
}

int open_beneath(int base, std::string_view relative, int flags) {
  flags |= O_CLOEXEC;
  if (!is_plain_relative(relative)) {
    errno = EINVAL;
    return -1;
  }
  std::string text(relative);
  struct open_how how {};
  how.flags = static_cast<unsigned>(flags);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  int fd = static_cast<int>(::syscall(SYS_openat2, base, text.c_str(), &how, sizeof how));
  if (fd >= 0) return fd;
  // ENOSYS: an old kernel; EPERM: a sandbox that filters the call; EINVAL, E2BIG: a kernel
  // without these resolve flags. The portable way gives the same answer, and the file's
  // own error when there is one.
  if (errno == ENOSYS || errno == EPERM || errno == EINVAL || errno == E2BIG) {
    return open_by_components(base, relative, flags);
  }
  return -1;
}

}  // namespace qvl::sys
