/*
 * Trims first, then turns each "\" into "/", so " a\b.md " becomes "a/b.md".
 */
#include "vault/page_relative_path.h"

#include "base/unicode_text.h"

namespace qvl::app {

std::string page_relative_path(std::string_view text) {
  std::string out(core::trim_unicode_whitespace(text));
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

}  // namespace qvl::app
