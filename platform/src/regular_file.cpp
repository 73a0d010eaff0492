#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "open_beneath.h"
#include "unique_fd.h"

namespace qvl::sys {
namespace {

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

SysResult<bool> read_open_file(int fd, std::string& bytes,
                               std::size_t limit = static_cast<std::size_t>(-1)) {
  UniqueFd file(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::unexpected(OsError::last());
  if (!S_ISREG(st.st_mode)) {
    bytes.clear();
    return false;
  }
  auto read = read_to_end(fd, static_cast<std::size_t>(st.st_size), bytes, limit);
  if (!read) return std::unexpected(read.error());
  return true;
}

}  // namespace

SysResult<void> read_to_end(int fd, std::size_t size_hint, std::string& bytes, std::size_t limit) {
  // Sized from the hint, then read to the end: a file that grows or shrinks meanwhile is
  // read as far as it goes, but never past `limit`.
  bytes.resize(std::min(size_hint, limit - 1) + 1);
  std::size_t have = 0;
  for (;;) {
    if (have == bytes.size()) {
      if (have >= limit) break;
      bytes.resize(std::min(bytes.size() * 2, limit));
    }
    ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      OsError error = OsError::last();
      bytes.clear();
      return std::unexpected(error);
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
    // A read that stopped short of the room it had, just at the size fstat gave, has read
    // the file: asking again only to be told its end cost every note of a search a fifth
    // of its system calls. A file that grows after this read is as unseen as one that
    // grows after the read that would have answered its end.
    if (have == size_hint && have < bytes.size()) break;
  }
  bytes.resize(have);
  return {};
}

SysResult<bool> read_regular_file(const std::filesystem::path& path, std::string& bytes,
                                  std::size_t limit) {
  int fd = ::open(path.c_str(), kReadFlags);
  if (fd < 0) {
    bytes.clear();
    return std::unexpected(OsError::last());
  }
  return read_open_file(fd, bytes, limit);
}

SysResult<bool> read_regular_file_beneath(const DirectoryHandle& base, std::string_view relative,
                                          std::string& bytes, std::size_t limit) {
  int fd = open_beneath(base.descriptor(), relative, kReadFlags);
  if (fd < 0) {
    bytes.clear();
    return std::unexpected(OsError::last());
  }
  return read_open_file(fd, bytes, limit);
}

namespace {

SysResult<std::optional<OpenedFile>> opened_regular(UniqueFd file) {
  if (!file) return std::unexpected(OsError::last());
  struct stat st;
  if (::fstat(file.get(), &st) != 0) return std::unexpected(OsError::last());
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  return OpenedFile{std::move(file), static_cast<std::uint64_t>(st.st_size)};
}

}  // namespace

SysResult<std::optional<OpenedFile>> open_regular_file(const std::filesystem::path& path) {
  return opened_regular(UniqueFd(::open(path.c_str(), kReadFlags)));
}

SysResult<std::optional<OpenedFile>> open_regular_file_beneath(const DirectoryHandle& base,
                                                                std::string_view relative) {
  return opened_regular(UniqueFd(open_beneath(base.descriptor(), relative, kReadFlags)));
}

}  // namespace qvl::sys
