#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/json.h"

namespace qvl::core {

// The one member the vault's small JSON files are read for ("links", "order"): the text
// must be one JSON value (the strict reader) that is an object holding `member` as an
// object, or a one-element array holding such an object; other members are ignored. A
// member of the outer object given twice is refused; a key given twice inside `member`
// keeps its later value. The error text says what is wrong.
std::expected<Json, std::string> vault_file_member(std::string_view text, std::string_view member);

}  // namespace qvl::core
