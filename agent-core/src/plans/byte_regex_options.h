#pragma once

#include <re2/re2.h>

namespace qvl::core {

// Byte-wise matching: the link patterns are ASCII, so a note that is not valid UTF-8 is
// matched exactly as its bytes stand.
inline RE2::Options byte_regex_options() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_log_errors(false);
  return options;
}

}  // namespace qvl::core
