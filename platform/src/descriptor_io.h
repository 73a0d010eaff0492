#pragma once

#include <cstddef>

#include "os_error.h"

namespace qvl::sys {

// Bytes that one write to a pipe delivers whole and, once the pipe has room
// (wait_ready for output), without blocking.
std::size_t pipe_atomic_bytes();

// One read(2) into `buffer`: the bytes read, 0 at the end of the input. An interrupted
// read, and one on a non-blocking descriptor with nothing to read, answer EINTR/EAGAIN
// as errors for the caller's loop to decide.
SysResult<std::size_t> read_some(int fd, char* buffer, std::size_t size);

// One write(2) of at most `size` bytes: the bytes written.
SysResult<std::size_t> write_some(int fd, const char* bytes, std::size_t size);

}  // namespace qvl::sys
