#include "line_channel.h"

#include <algorithm>
#include <cerrno>

#include "descriptor_io.h"
#include "unique_fd.h"
#include "wait_ready.h"

namespace qvl::mcp {
namespace {

constexpr std::size_t kReadChunk = std::size_t{1} << 20;
// Lines shorter than this are copied to join their newline; longer ones are written as
// they are, followed by the newline.
constexpr std::size_t kJoinedWriteLimit = std::size_t{1} << 16;

}  // namespace

sys::SysResult<std::unique_ptr<LineChannel>> LineChannel::open(int input, int output, Options options) {
  auto stop = sys::StopSignal::open();
  if (!stop) return std::unexpected(stop.error());
  auto nudge = sys::StopSignal::open();
  if (!nudge) return std::unexpected(nudge.error());
  return std::unique_ptr<LineChannel>(new LineChannel(input, output, std::move(*stop), std::move(*nudge), options));
}

LineChannel::LineChannel(int input, int output, sys::StopSignal stop, sys::StopSignal nudge, Options options)
    : input_(input),
      output_(output),
      output_kind_(output_kind(output)),
      stop_(std::move(stop)),
      nudge_(std::move(nudge)),
      options_(options) {}

LineChannel::OutputKind LineChannel::output_kind(int output) {
  if (output < 0) return OutputKind::kWaitsForRoom;
  if (sys::is_stream_socket(output)) return OutputKind::kStreamSocket;
  return sys::is_nonblocking(output) ? OutputKind::kNonBlocking : OutputKind::kWaitsForRoom;
}

LineChannel::~LineChannel() {
  if (options_.own_descriptors) {
    sys::close_descriptor(input_);
    if (output_ != input_) sys::close_descriptor(output_);
  }
}

void LineChannel::interrupt() {
  interrupted_.store(true);
  stop_.raise();
}

void LineChannel::nudge() { nudge_.raise(); }

void LineChannel::close_output() {
  std::lock_guard lock(write_mutex_);
  if (!options_.own_descriptors || output_ < 0) return;
  if (output_ != input_) sys::close_descriptor(output_);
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

    auto ready = sys::wait_ready(input_, sys::ReadyFor::input, stop_, std::nullopt, &nudge_);
    if (!ready) return std::unexpected(ready.error());
    if (*ready == sys::Readiness::stopped) return ReadResult{Status::kInterrupted, {}};
    if (*ready == sys::Readiness::nudged) return ReadResult{Status::kIdle, {}};

    // POLLHUP with data still buffered reads the data first; read() answers 0 only at
    // the real end.
    if (start_ > 0 && start_ == buffer_.size()) {
      buffer_.clear();
      start_ = scanned_ = 0;
    }
    // Read straight into the buffer's new tail: growing it with resize() would first
    // zero a whole chunk on every read, however few bytes arrive.
    std::size_t old = buffer_.size();
    sys::SysResult<std::size_t> got = 0;
    buffer_.resize_and_overwrite(old + kReadChunk, [&](char* data, std::size_t) {
      got = sys::read_some(input_, data + old, kReadChunk);
      return old + got.value_or(0);
    });
    if (!got) {
      if (got.error().code == EINTR || got.error().code == EAGAIN) continue;
      return std::unexpected(got.error());
    }
    if (*got == 0) return ReadResult{Status::kEndOfInput, {}};
  }
}

sys::SysResult<void> LineChannel::write_line(std::string_view text) {
  std::lock_guard lock(write_mutex_);
  if (output_ < 0) return std::unexpected(sys::OsError::from_errno(EBADF));
  // A write never blocks (a socket's and a non-blocking pipe's by themselves, any other
  // pipe's once poll has seen room: write_without_blocking), so an interrupt always
  // reaches a writer whose peer stopped reading. Filling the pipe's or the socket's room
  // at once matters for big answers: a reader that gathers a line piece by piece (as the
  // official clients do, by copying all it has so far on every piece) works in time
  // squared of the number of pieces, and PIPE_BUF pieces made a 4 MiB note take seconds.
  auto write_all = [&](std::string_view bytes) -> sys::SysResult<void> {
    std::size_t done = 0;
    // A socket or a non-blocking pipe is written at once and waited for only when it had
    // no room.
    const bool waits = output_kind_ == OutputKind::kWaitsForRoom;
    bool wait_first = waits;
    while (done < bytes.size()) {
      if (interrupted_.load()) return std::unexpected(sys::OsError::from_errno(ECANCELED));
      if (wait_first) {
        auto ready = sys::wait_ready(output_, sys::ReadyFor::output, stop_);
        if (!ready) return std::unexpected(ready.error());
        if (*ready == sys::Readiness::stopped) return std::unexpected(sys::OsError::from_errno(ECANCELED));
      }
      // An error on the descriptor (POLLERR: the pipe's reader is gone; POLLNVAL: no such
      // descriptor) is left to write() to name.
      const char* at = bytes.data() + done;
      const std::size_t left = bytes.size() - done;
      auto put = output_kind_ == OutputKind::kNonBlocking
                     ? sys::write_some(output_, at, left)
                     : sys::write_without_blocking(output_, output_kind_ == OutputKind::kStreamSocket, at, left);
      if (!put) {
        if (put.error().code == EINTR || put.error().code == EAGAIN) {
          wait_first = true;
          continue;
        }
        return std::unexpected(put.error());
      }
      done += *put;
      wait_first = waits;
    }
    return {};
  };
  // A line and its "\n" go in one write where the copy is cheap: written apart, the
  // reader wakes for the text, finds no end of line, and waits again for the newline, a
  // second wake-up on every hop of every message.
  if (text.size() < kJoinedWriteLimit) {
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text).push_back('\n');
    return write_all(line);
  }
  if (auto r = write_all(text); !r) return r;
  return write_all("\n");
}

bool LineChannel::input_hung_up() const { return sys::hung_up_now(input_, sys::ReadyFor::input); }

bool LineChannel::output_abandoned() const { return sys::hung_up_now(output_, sys::ReadyFor::output); }

}  // namespace qvl::mcp
