/*
 * Tests a path's extension against the two Markdown suffixes, ignoring ASCII case.
 */
#include "markdown/markdown_path.h"

#include <string>
#include <string_view>

#include "base/ascii_case.h"
#include "base/utf8.h"

namespace qvl::core {

bool is_markdown_path(const std::filesystem::path& path) {
  const std::string ext = path.extension().native();
  // The extension keeps its leading dot, so under two bytes leaves no name to compare.
  if (ext.size() < 2) return false;  // none, or a bare "."
  std::string_view name(ext);
  name.remove_prefix(1);
  if (!is_valid_utf8(name)) return false;
  return equal_ignoring_ascii_case(name, "md") || equal_ignoring_ascii_case(name, "markdown");
}

}  // namespace qvl::core
