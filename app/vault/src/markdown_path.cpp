/*
 * Decides from the extension text alone whether a path names a Markdown file, comparing the part
 * after the dot with the ASCII-folded names "md" and "markdown".
 */
#include "markdown_path.h"

#include <string_view>

#include "base/utf8.h"

namespace qvl::app {
namespace {

bool equals_ascii_folded(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Only ASCII A–Z is folded, and `lower` must already be lowercase, so "MD" matches but any
    // non-ASCII byte matches only itself.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

bool is_markdown_path(const std::filesystem::path& path) {
  const std::string ext = path.extension().native();
  if (ext.size() < 2) return false;  // none, or a bare "."
  std::string_view name(ext);
  name.remove_prefix(1);
  if (!core::is_valid_utf8(name)) return false;
  return equals_ascii_folded(name, "md") || equals_ascii_folded(name, "markdown");
}

}  // namespace qvl::app
