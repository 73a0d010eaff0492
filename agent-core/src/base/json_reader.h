#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "base/json.h"

namespace qvl::core {

// Arrays and objects may nest this deep; the top-level value counts as level 1.
inline constexpr std::size_t kJsonMaxDepth = 128;

// The one JSON reader for outside input (records, grants, requests, page answers).
// Stricter than the format: a key repeated in one object, nesting deeper than
// `max_depth`, a leading byte-order mark, and any non-blank text after the value are
// refused. Integers stay integers ("1" is not "1.0"). The error text names what was
// wrong and ends with " at line L column C" (1-based, columns in bytes).
std::expected<Json, std::string> read_json(std::string_view text,
                                           std::size_t max_depth = kJsonMaxDepth);

// What a repeated key in one object does.
enum class RepeatedKeys {
  kRefused,
  // Refused in the outermost object; inside the values of its members the later value
  // wins. For the vault's small files, whose one member maps names that a hand edit or a
  // merge may give twice: one such slip must not cost every other entry.
  kLaterWinsInside,
};

// read_json with the rule for repeated keys chosen.
std::expected<Json, std::string> read_json(std::string_view text, RepeatedKeys repeated,
                                           std::size_t max_depth = kJsonMaxDepth);

// The same, keeping each object's members in the order they were written.
std::expected<OrderedJson, std::string> read_ordered_json(std::string_view text,
                                                          std::size_t max_depth = kJsonMaxDepth);

// Whether read_json refuses `text` only because it stops before its value is complete
// (a record cut short by a full disk or a crash), as opposed to holding a wrong byte.
bool json_text_ends_early(std::string_view text);

// The words readers use for a value's JSON type in their messages ("an integer",
// "a floating-point number", "a string", ...), so every record reports alike.
std::string json_type_name(const Json& value);

}  // namespace qvl::core
