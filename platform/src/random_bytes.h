#pragma once

#include <cstddef>
#include <span>

namespace qvl::sys {

// Fills `out` from the kernel's cryptographic random source. Blocks only until the
// pool is initialised at boot; never fails afterwards on Linux 3.17 and later,
// so a failure here aborts rather than hand out predictable bytes.
void random_bytes(std::span<std::byte> out);

}  // namespace qvl::sys
