/*
 * Resolves an attachment reference against the folder of the note holding it, into a
 * vault-relative path. note_folder takes the text before the last "/", and resolve_reference_path
 * splits both texts into segments, applies "." and "..", and joins the rest with "/".
 */
#include "vault/reference_path.h"

#include <vector>

#include "base/utf8.h"

namespace qvl::core {
namespace {

// Calls `each` with every segment of `text` between "/" or "\" separators.
template <class Each>
bool for_each_segment(std::string_view text, Each&& each) {
  std::size_t start = 0;
  // The <= lets an empty text or a trailing separator still yield one empty segment, which the
  // callers skip.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = text.size();
    if (!each(text.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::string_view note_folder(std::string_view note_path) {
  std::size_t slash = note_path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : note_path.substr(0, slash);
}

Result<std::string> resolve_reference_path(std::string_view note_folder, std::string_view reference) {
  if (reference.find('\0') != std::string_view::npos || !is_valid_utf8(reference)) {
    return fail(kInvalidPath, "无效路径");
  }

  std::vector<std::string_view> parts;
  for_each_segment(note_folder, [&](std::string_view name) {
    // The folder's empty, "." and ".." segments are dropped rather than applied, so only the
    // reference can climb out of it.
    if (!name.empty() && name != "." && name != "..") parts.push_back(name);
    return true;
  });

  std::optional<Fault> refused;
  for_each_segment(reference, [&](std::string_view segment) {
    if (segment.empty() || segment == ".") return true;
    if (segment == "..") {
      if (parts.empty()) {
        refused = new_fault(kInvalidPath, "附件引用越出笔记库");
        return false;
      }
      parts.pop_back();
      return true;
    }
    // A colon anywhere in a segment, as in "C:", is refused; a leading "/" gives only an empty
    // first segment, so it resolves like a relative path.
    if (segment.find(':') != std::string_view::npos) {
      refused = new_fault(kInvalidPath, "不支持绝对附件路径");
      return false;
    }
    parts.push_back(segment);
    return true;
  });
  if (refused) return std::unexpected(std::move(*refused));

  std::string joined;
  for (std::string_view part : parts) {
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return joined;
}

}  // namespace qvl::core
