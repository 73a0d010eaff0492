#include "line_channel.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace qvl::mcp {
namespace {

constexpr std::size_t kReadChunk = std::size_t{1} << 20;

void signal_eventfd(int fd) {
  std::uint64_t one = 1;
  // The counter only has to become non-zero; a full counter is as good.
  [[maybe_unused]] auto ignored = ::write(fd, &one, sizeof one);
}

void clear_eventfd(int fd) {
  std::uint64_t value;
  [[maybe_unused]] auto ignored = ::read(fd, &value, sizeof value);
}

bool has_input_now(int fd) {
  pollfd p{fd, POLLIN, 0};
  int n;
  do {
    n = ::poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  return n > 0;
}

// What a write to `fd` takes without blocking once poll has reported it writable: the
// free part of a pipe, PIPE_BUF for anything else (and for a pipe whose figures cannot
// be read). A pipe keeps its bytes in pages, of which the one being read and the one
// being filled may be partly empty: two pages less than the free bytes always fit.
std::size_t room_without_blocking(int fd) {
  constexpr int kPartPages = 2 * PIPE_BUF;
  int capacity = ::fcntl(fd, F_GETPIPE_SZ);
  int unread = 0;
  if (capacity <= 0 || ::ioctl(fd, FIONREAD, &unread) != 0 || unread < 0) return PIPE_BUF;
  int room = capacity - unread - kPartPages;
  return room > PIPE_BUF ? static_cast<std::size_t>(room) : PIPE_BUF;
}

}  // namespace

sys::SysResult<std::unique_ptr<LineChannel>> LineChannel::open(int input, int output, Options options) {
  int stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd < 0) return std::unexpected(sys::OsError::last());
  int nudge_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (nudge_fd < 0) {
    auto error = sys::OsError::last();
    ::close(stop_fd);
    return std::unexpected(error);
  }
  return std::unique_ptr<LineChannel>(new LineChannel(input, output, stop_fd, nudge_fd, options));
}

LineChannel::LineChannel(int input, int output, int stop_fd, int nudge_fd, Options options)
    : input_(input), output_(output), stop_fd_(stop_fd), nudge_fd_(nudge_fd), options_(options) {}

LineChannel::~LineChannel() {
  ::close(stop_fd_);
  ::close(nudge_fd_);
  if (options_.own_descriptors) {
    if (input_ >= 0) ::close(input_);
    if (output_ >= 0 && output_ != input_) ::close(output_);
  }
}

void LineChannel::interrupt() {
  interrupted_.store(true);
  signal_eventfd(stop_fd_);
}

void LineChannel::nudge() { signal_eventfd(nudge_fd_); }

void LineChannel::close_output() {
  std::lock_guard lock(write_mutex_);
  if (!options_.own_descriptors || output_ < 0) return;
  if (output_ != input_) ::close(output_);
  output_ = -1;
}

std::optional<std::string> LineChannel::take_line() {
  while (true) {
    auto at = buffer_.find('\n', scanned_);
    if (at == std::string::npos) {
      scanned_ = buffer_.size();
      if (skipping_) {
        buffer_.clear();
        start_ = scanned_ = 0;
      }
      return std::nullopt;
    }
    std::size_t begin = start_;
    start_ = scanned_ = at + 1;
    if (skipping_) {
      skipping_ = false;
      continue;
    }
    std::size_t end = at;
    if (end > begin && buffer_[end - 1] == '\r') --end;
    std::string line;
    too_long_ = end - begin > options_.max_line_bytes;
    if (!too_long_) line = buffer_.substr(begin, end - begin);
    if (start_ == buffer_.size()) {
      buffer_.clear();
      start_ = scanned_ = 0;
    } else if (start_ > kReadChunk && start_ * 2 > buffer_.size()) {
      buffer_.erase(0, start_);
      scanned_ -= start_;
      start_ = 0;
    }
    return line;
  }
}

sys::SysResult<LineChannel::ReadResult> LineChannel::read_line() {
  while (true) {
    if (interrupted_.load()) return ReadResult{Status::kInterrupted, {}};
    if (auto line = take_line()) {
      if (too_long_) return ReadResult{Status::kTooLong, {}};
      return ReadResult{Status::kLine, std::move(*line)};
    }
    if (!skipping_ && buffer_.size() - start_ > options_.max_line_bytes) {
      buffer_.clear();
      start_ = scanned_ = 0;
      skipping_ = true;
      return ReadResult{Status::kTooLong, {}};
    }

    pollfd fds[3] = {{input_, POLLIN, 0}, {stop_fd_, POLLIN, 0}, {nudge_fd_, POLLIN, 0}};
    int n = ::poll(fds, 3, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(sys::OsError::last());
    }
    if (fds[1].revents) return ReadResult{Status::kInterrupted, {}};
    if (fds[2].revents) {
      clear_eventfd(nudge_fd_);
      if (!fds[0].revents && !has_input_now(input_)) return ReadResult{Status::kIdle, {}};
    }
    if (!fds[0].revents && !has_input_now(input_)) continue;

    // POLLHUP with data still buffered reads the data first; read() answers 0 only at
    // the real end.
    if (start_ > 0 && start_ == buffer_.size()) {
      buffer_.clear();
      start_ = scanned_ = 0;
    }
    // Read straight into the buffer's new tail: growing it with resize() would first
    // zero a whole chunk on every read, however few bytes arrive.
    std::size_t old = buffer_.size();
    ssize_t got = 0;
    int code = 0;
    buffer_.resize_and_overwrite(old + kReadChunk, [&](char* data, std::size_t) {
      got = ::read(input_, data + old, kReadChunk);
      code = errno;
      return old + static_cast<std::size_t>(std::max<ssize_t>(got, 0));
    });
    if (got < 0) {
      if (code == EINTR || code == EAGAIN) continue;
      return std::unexpected(sys::OsError::from_errno(code));
    }
    if (got == 0) return ReadResult{Status::kEndOfInput, {}};
  }
}

sys::SysResult<void> LineChannel::write_line(std::string_view text) {
  std::lock_guard lock(write_mutex_);
  if (output_ < 0) return std::unexpected(sys::OsError::from_errno(EBADF));
  // A write never blocks once poll has seen room: on a pipe it takes at most the room
  // the pipe has, elsewhere at most PIPE_BUF bytes, so an interrupt always reaches a
  // writer whose peer stopped reading. Filling the pipe's room at once matters for big
  // answers: a reader that gathers a line piece by piece (as the official clients do, by
  // copying all it has so far on every piece) works in time squared of the number of
  // pieces, and PIPE_BUF pieces made a 4 MiB note take seconds.
  auto write_all = [&](std::string_view bytes) -> sys::SysResult<void> {
    std::size_t done = 0;
    while (done < bytes.size()) {
      if (interrupted_.load()) return std::unexpected(sys::OsError::from_errno(ECANCELED));
      pollfd fds[2] = {{output_, POLLOUT, 0}, {stop_fd_, POLLIN, 0}};
      int n = ::poll(fds, 2, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(sys::OsError::last());
      }
      if (fds[1].revents) return std::unexpected(sys::OsError::from_errno(ECANCELED));
      if (fds[0].revents & (POLLERR | POLLNVAL)) {
        // POLLERR on a pipe means the reader is gone; let write() name the error.
        if (fds[0].revents & POLLNVAL) return std::unexpected(sys::OsError::from_errno(EBADF));
      }
      std::size_t chunk = std::min(bytes.size() - done, room_without_blocking(output_));
      ssize_t put = ::write(output_, bytes.data() + done, chunk);
      if (put < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return std::unexpected(sys::OsError::last());
      }
      done += static_cast<std::size_t>(put);
    }
    return {};
  };
  if (auto r = write_all(text); !r) return r;
  return write_all("\n");
}

}  // namespace qvl::mcp
