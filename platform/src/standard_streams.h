#pragma once

namespace qvl::sys {

// The descriptors of the process's standard streams.
inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

}  // namespace qvl::sys
