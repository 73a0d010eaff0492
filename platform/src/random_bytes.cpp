#include "random_bytes.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

namespace qvl::sys {

// Calls getrandom until the span is full, because a call may return fewer bytes than asked or be
// interrupted.
void random_bytes(std::span<std::byte> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    ssize_t n = getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::abort();
    }
    filled += static_cast<std::size_t>(n);
  }
}

}  // namespace qvl::sys
