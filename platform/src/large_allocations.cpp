#include "large_allocations.h"

#include <malloc.h>

namespace qvl::sys {

void keep_large_allocations() {
  // Either setting may be refused by another allocator; the program works the same.
  (void)::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  (void)::mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

}  // namespace qvl::sys
