/*
 * Negative values such as -1 are skipped, and close's result is ignored.
 */
#include "unique_fd.h"

#include <unistd.h>

namespace qvl::sys {

void close_descriptor(int fd) noexcept {
  if (fd >= 0) ::close(fd);
}

}  // namespace qvl::sys
