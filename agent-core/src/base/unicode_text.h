#pragma once

#include <string>
#include <string_view>

namespace qvl::core {

// Full Unicode lower-casing of UTF-8 text, language-neutral, with the context rules
// (a final "Σ" becomes "ς"). Invalid bytes are kept as they are.
std::string unicode_lower(std::string_view text);

// The Unicode White_Space property.
bool is_unicode_whitespace(char32_t c);

// `text` without leading and trailing White_Space characters.
std::string_view trim_unicode_whitespace(std::string_view text);

// `text` without leading White_Space characters; looks no further than the first other one.
std::string_view trim_unicode_whitespace_start(std::string_view text);

}  // namespace qvl::core
