/*
 * Derives a note's new text from a plan action. Create and replace take `content` as given; append
 * places it with insert_at_heading; patch splices `newText` over the single occurrence of
 * `oldText`. string_member accepts empty strings, while required_string_arg refuses them.
 */
#include "plans/note_actions.h"

#include <optional>

#include "markdown/insert_at_heading.h"
#include "base/required_string_arg.h"

namespace qvl::core {
namespace {

// The string member `key`, empty text allowed; none when absent or of another type.
const std::string* string_member(const Json& action, const char* key) {
  // A non-object action, such as an array or null, yields none rather than being searched.
  if (!action.is_object()) return nullptr;
  auto it = action.find(key);
  if (it == action.end() || !it->is_string()) return nullptr;
  // Points into `action`, so it is valid only as long as the action is.
  return &it->get_ref<const std::string&>();
}

}  // namespace

std::optional<std::string> action_heading_id(const Json& action) {
  const std::string* heading = string_member(action, "headingId");
  if (!heading) return std::nullopt;
  return *heading;
}

Result<std::string> create_note_text(const Json& action) {
  const std::string* content = string_member(action, "content");
  if (!content) return fail(kInvalidArgument, "缺少 content");
  return *content;
}

Result<std::string> append_note_text(const Json& action, std::string_view current) {
  auto content = required_string_arg(action, "content");
  if (!content) return std::unexpected(content.error());
  // A `headingId` of another type is treated as absent here.
  auto heading = action_heading_id(action);
  return insert_at_heading(current, *content,
                           heading ? std::optional<std::string_view>(*heading) : std::nullopt);
}

Result<std::string> replace_note_text(const Json& action) {
  const std::string* content = string_member(action, "content");
  if (!content) return fail(kInvalidArgument, "缺少 content");
  return *content;
}

Result<std::string> patch_note_text(const Json& action, std::string_view current) {
  auto old_text = required_string_arg(action, "oldText");
  if (!old_text) return std::unexpected(old_text.error());
  std::size_t found = std::string_view::npos;
  std::size_t count = 0;
  // The search resumes past the whole match. "ab" in "abab" is found at 0 and 2, so the count
  // reaches 2 and the patch is refused.
  for (std::size_t at = current.find(*old_text); at != std::string_view::npos;
       at = current.find(*old_text, at + old_text->size())) {
    if (count == 0) found = at;
    // Two are enough to refuse; a long note full of matches is not counted to the end.
    if (++count > 1) break;
  }
  if (count != 1) return fail(kAmbiguousTarget, "oldText 必须在原文中唯一匹配");
  // `newText` is checked only after uniqueness, so a missing `newText` with an ambiguous `oldText`
  // reports AMBIGUOUS_TARGET.
  const std::string* new_text = string_member(action, "newText");
  if (!new_text) return fail(kInvalidArgument, "缺少 newText");
  std::string text;
  // Cannot underflow: `oldText` was found inside `current`.
  text.reserve(current.size() - old_text->size() + new_text->size());
  text.append(current.substr(0, found));
  text.append(*new_text);
  text.append(current.substr(found + old_text->size()));
  return text;
}

}  // namespace qvl::core
