#pragma once

#include <string>

#include "base/json.h"

namespace qvl::core {

// Compact text: no blanks; only `"`, `\` and C0 controls escaped (\b \t \n \f \r, others
// \u00xx lower-case); "/" and non-ASCII as they are; numbers in their shortest
// round-trip form. A Json value's object keys come out in byte order, which makes this
// the canonical form fingerprints are taken of.
std::string compact_json(const Json& value);
// Keeps the insertion order of an ordered value (record forms written compactly).
std::string compact_json(const OrderedJson& value);

// Pretty text: two spaces a level, `": "`, one member or element a line, `[]`/`{}` when
// empty, no final newline.
std::string pretty_json(const Json& value);
std::string pretty_json(const OrderedJson& value);

// An ordered value with its keys sorted at every level.
Json sorted_json(const OrderedJson& value);

// None of the writers throws: a string that is not UTF-8 (which the strict reader never
// produces) has each bad byte written as U+FFFD.

}  // namespace qvl::core
