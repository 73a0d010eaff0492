#include "canonical_path.h"

#include <stdlib.h>

#include <memory>
#include <string_view>
#include <cerrno>
#include <vector>

namespace qvl::sys {

SysResult<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  // The system call would stop at a NUL and resolve a different, shorter path.
  if (path.native().find('\0') != std::string::npos) return std::unexpected(OsError::from_errno(EINVAL));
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
