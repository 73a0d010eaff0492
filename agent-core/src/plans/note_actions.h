#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/fault.h"
#include "base/json.h"

namespace qvl::core {

// The new note text of the plan actions that edit text, from the action object and the
// note's current text (empty for a note that does not exist yet). The action's common
// keys (`action`, `path`, `headingId`'s type, `expectedRevision`) are the builder's; these
// read only the keys of their own action.

// `content` as it stands, the empty text included: a note may be created empty.
// INVALID_ARGUMENT "缺少 content" when it is missing or not a string.
Result<std::string> create_note_text(const Json& action);

// `content` (required_string_arg: missing, not a string or empty gives "缺少 content")
// placed by insert_at_heading at the end of the note or of the section `headingId`
// names; its AMBIGUOUS_TARGET passes through.
Result<std::string> append_note_text(const Json& action, std::string_view current);

// `content` as it stands. The empty text is accepted, so that a user (or the editor save)
// can empty a note; INVALID_ARGUMENT "缺少 content" when it is missing or not a string.
Result<std::string> replace_note_text(const Json& action);

// `current` with the one occurrence of `oldText` replaced by `newText`. Occurrences are
// counted left to right without overlap ("aa" occurs once in "aaa", twice in "aaaa").
// - `oldText` missing, not a string or empty: INVALID_ARGUMENT "缺少 oldText";
// - not exactly one occurrence: AMBIGUOUS_TARGET "oldText 必须在原文中唯一匹配";
// - `newText` missing or not a string (empty deletes): INVALID_ARGUMENT "缺少 newText".
Result<std::string> patch_note_text(const Json& action, std::string_view current);

// The optional `headingId` of an action, when it is a string. The builder has already
// refused one of any other type.
std::optional<std::string> action_heading_id(const Json& action);

}  // namespace qvl::core
