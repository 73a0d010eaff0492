#pragma once

namespace qvl::sys {

// Keeps the memory of large answers in the process once it has been used: blocks up to
// 32 MiB come from the heap instead of a mapping of their own, and up to 64 MiB of freed
// heap stays mapped. A program that answers notes of a few MiB one call after another
// otherwise maps and unmaps each buffer and takes a page fault for every 4 KiB of every
// answer, which cost it more than writing the bytes did.
void keep_large_allocations();

}  // namespace qvl::sys
