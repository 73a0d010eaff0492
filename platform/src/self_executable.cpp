#include "self_executable.h"

#include <unistd.h>

#include <string>

namespace qvl::sys {

// Reads /proc/self/exe with readlink into a buffer that grows until the name fits, and derives the
// folder as that path's parent.
SysResult<std::filesystem::path> self_executable_path() {
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::unexpected(OsError::last());
    // readlink truncates silently; a full buffer may be a cut name.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      return std::filesystem::path(buffer);
    }
    // A length of 256 in a 256-byte buffer leads to a retry with 512, and so on until the name
    // comes back shorter than its room.
    buffer.resize(buffer.size() * 2);
  }
}

SysResult<std::filesystem::path> self_executable_folder() {
  auto program = self_executable_path();
  if (!program) return program;
  return program->parent_path();
}

}  // namespace qvl::sys
