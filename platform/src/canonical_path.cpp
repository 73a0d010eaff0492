#include "canonical_path.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "unique_fd.h"

namespace qvl::sys {
namespace {

// The path the kernel keeps for what `path` resolves to, read back through the
// descriptor of one open: three system calls however deep the path, where realpath(3)
// reads every component as a possible link. None when the answer cannot stand for a
// canonical path: /proc is not there, the entry was removed meanwhile (the kernel adds
// " (deleted)"), or it lies outside this process's root.
std::optional<std::string> kernel_path(const UniqueFd& file) {
  std::string link = "/proc/self/fd/" + std::to_string(file.get());
  char buffer[PATH_MAX];
  ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return std::nullopt;
  std::string answer(buffer, static_cast<std::size_t>(length));
  if (answer.front() != '/' || answer.ends_with(" (deleted)")) return std::nullopt;
  return answer;
}

}  // namespace

SysResult<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  // The system call would stop at a NUL and resolve a different, shorter path.
  if (path.native().find('\0') != std::string::npos) return std::unexpected(OsError::from_errno(EINVAL));
  // O_PATH resolves as realpath does (search rights on the way, links followed) without
  // opening the entry itself, so a FIFO or a device is never touched. A failure is
  // realpath's own failure for the same path.
  UniqueFd file(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (!file) return std::unexpected(OsError::last());
  if (auto answer = kernel_path(file)) return std::filesystem::path(std::move(*answer));
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) return std::unexpected(OsError::last());
  return std::filesystem::path(resolved.get());
}

namespace {

struct Components {
  std::vector<std::string_view> names;
  bool absolute = false;
  bool has_parent_step = false;
};

Components split(const std::string& text) {
  Components out;
  out.absolute = !text.empty() && text.front() == '/';
  std::string_view rest(text);
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string_view name = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (name.empty() || name == ".") continue;
    if (name == "..") out.has_parent_step = true;
    out.names.push_back(name);
  }
  return out;
}

}  // namespace

bool path_contains(const std::filesystem::path& outer, const std::filesystem::path& inner) {
  Components o = split(outer.native());
  Components i = split(inner.native());
  if (o.has_parent_step || i.has_parent_step) return false;
  if (o.absolute != i.absolute) return false;
  if (o.names.size() > i.names.size()) return false;
  for (std::size_t k = 0; k < o.names.size(); ++k) {
    if (o.names[k] != i.names[k]) return false;
  }
  return true;
}

}  // namespace qvl::sys
