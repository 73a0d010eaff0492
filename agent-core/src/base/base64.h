#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qvl::core {

// Standard alphabet ("+", "/") with "=" padding.
std::string base64_encode(std::string_view bytes);

// Only the canonical form decodes: length a multiple of four, padding exactly where due,
// no white space, unused bits of the last symbol zero. So equal bytes and equal texts
// go together, and a record's Base64 side can be compared as text.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace qvl::core
