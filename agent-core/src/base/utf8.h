#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qvl::core {

// Well-formed UTF-8 as the Unicode standard defines it: no overlong forms, no
// surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// `bytes` as well-formed UTF-8: every byte that does not begin a well-formed sequence
// becomes U+FFFD, the rest is kept as it is. For outside text (paths are bytes, a child's
// or a peer's output) that must become a record or a JSON string.
std::string lossy_utf8(std::string_view bytes);

// Decodes the scalar value starting at `at` and advances `at` past it; none (and `at`
// unchanged) when the bytes there are not well-formed.
std::optional<char32_t> next_scalar(std::string_view bytes, std::size_t& at);

// The longest prefix of valid UTF-8 `text` that holds at most `count` scalar values.
std::string_view first_scalars(std::string_view text, std::size_t count);

}  // namespace qvl::core
