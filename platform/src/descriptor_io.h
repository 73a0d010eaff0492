#pragma once

#include <cstddef>

#include "os_error.h"

namespace qvl::sys {

// What one write to `fd` takes without blocking once wait_ready has reported it ready
// for output: the free part of a pipe, PIPE_BUF for anything else (and for a pipe whose
// figures cannot be read). A pipe keeps its bytes in pages, of which the one being read
// and the one being filled may be partly empty: two pages less than the free bytes
// always fit.
std::size_t room_without_blocking(int fd);

// Whether `fd` is a stream socket, whose writes (MSG_DONTWAIT) never block by themselves.
bool is_stream_socket(int fd);

// Whether `fd` was opened or set O_NONBLOCK: its writes never wait by themselves.
bool is_nonblocking(int fd);

// Sets O_NONBLOCK on `fd`, which must be ours alone: the flag belongs to the open file
// description, shared with every process that holds the same one.
SysResult<void> make_nonblocking(int fd);

// One write of at most `size` bytes to `fd` that does not block once wait_ready has
// reported it ready for output, so that a writer whose peer stopped reading still sees
// an interrupt: the bytes written; EAGAIN when there was no room after all. A stream
// socket (`stream_socket`, as is_stream_socket answered for `fd`; Node starts its children
// with socket pairs) takes all that fits in its send buffer without waiting first, a pipe
// its free room (room_without_blocking), anything else PIPE_BUF bytes.
SysResult<std::size_t> write_without_blocking(int fd, bool stream_socket, const char* bytes, std::size_t size);

// One read(2) into `buffer`: the bytes read, 0 at the end of the input. An interrupted
// read, and one on a non-blocking descriptor with nothing to read, answer EINTR/EAGAIN
// as errors for the caller's loop to decide.
SysResult<std::size_t> read_some(int fd, char* buffer, std::size_t size);

// One write(2) of at most `size` bytes: the bytes written.
SysResult<std::size_t> write_some(int fd, const char* bytes, std::size_t size);

}  // namespace qvl::sys
