/*
 * Appends bytes to a file only when its size matches what the caller last saw, then flushes them
 * with fdatasync before answering.
 */
#include "durable_append.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "atomic_replace.h"
#include "unique_fd.h"

namespace qvl::sys {

SysResult<bool> append_durably(const std::filesystem::path& path, std::string_view bytes,
                               std::optional<std::uint64_t> expected_size) {
  // With no expected size, O_CREAT|O_EXCL makes the open fail with EEXIST on any existing file;
  // with one, a missing file fails with ENOENT. O_NOFOLLOW turns a link at the last name into
  // ELOOP.
  const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | (expected_size ? 0 : O_CREAT | O_EXCL);
  UniqueFd file(::open(path.c_str(), flags, 0644));
  if (!file) {
    // These three mean "not as expected": false, nothing written.
    if (errno == EEXIST || errno == ENOENT || errno == ELOOP) return false;
    return std::unexpected(OsError::last());
  }
  struct stat st;
  if (::fstat(file.get(), &st) != 0) return std::unexpected(OsError::last());
  // A newly created file is 0 bytes, which is what value_or(0) expects. Expecting 120 but finding
  // 130 means someone else appended, so the answer is false.
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != expected_size.value_or(0)) return false;
  if (auto written = write_all(file.get(), bytes); !written) return std::unexpected(written.error());
  if (::fdatasync(file.get()) != 0) return std::unexpected(OsError::last());
  return true;
}

}  // namespace qvl::sys
