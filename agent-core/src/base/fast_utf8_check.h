#pragma once

#include <string_view>

namespace qvl::core {

// Whether `bytes` is well-formed UTF-8: always the same answer as is_valid_utf8, many
// times faster on long texts, for the scans that read every note of a vault. Uses AVX2
// where the processor has it (32 bytes per step, checked as a whole), else a scalar loop
// that takes runs of ASCII eight bytes at a time.
bool is_valid_utf8_fast(std::string_view bytes);

}  // namespace qvl::core
