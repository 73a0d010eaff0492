/*
 * Builds a note revision by joining the vault and relative path, canonicalising the result when
 * possible, unifying separators to "/", and hashing the path text and the bytes separately.
 */
#include "plans/note_revision.h"

#include <algorithm>

#include "canonical_path.h"
#include "base/sha256.h"

namespace qvl::core {

namespace {

// Segments are appended one at a time, so vault "/v" with "./a\b.md" gives "/v/a/b.md". A leading
// "/" yields an empty first segment, which is dropped.
std::string joined_path_text(const std::filesystem::path& vault, std::string_view relative_path) {
  std::string relative(relative_path);
  std::replace(relative.begin(), relative.end(), '\\', '/');

  std::string joined = vault.native();
  std::string_view rest(relative);
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (!joined.empty() && joined.back() != '/') joined.push_back('/');
    joined.append(segment);
  }
  return joined;
}

}  // namespace

std::string note_revision(const std::filesystem::path& vault, std::string_view relative_path,
                          std::string_view bytes) {
  std::string text = joined_path_text(vault, relative_path);
  // When canonicalisation fails, for instance for a file not yet written, the joined text is
  // hashed as it stands.
  if (auto canonical = sys::canonical_path(text)) text = canonical->native();
  std::replace(text.begin(), text.end(), '\\', '/');
  return sha256_hex(text) + ":" + sha256_hex(bytes);
}

}  // namespace qvl::core
