#pragma once

#include <atomic>
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "os_error.h"
#include "stop_signal.h"

namespace qvl::mcp {

// Far above any real message (a 30 MiB request must pass); it only stops a peer that
// never sends a line feed from filling the memory.
inline constexpr std::size_t kDefaultMaxLineBytes = std::size_t{256} << 20;

// One message per line over an input and an output descriptor, as MCP's stdio transport
// frames it: UTF-8 text ended by "\n" (one "\r" before it is dropped). Reads and writes
// block, but `interrupt` wakes both for good, whatever kind of descriptor they are on
// (pipe, socket, terminal, file); the descriptors' own flags are never changed, since
// standard streams are shared with other processes.
class LineChannel {
 public:
  struct Options {
    std::size_t max_line_bytes = kDefaultMaxLineBytes;
    bool own_descriptors = false;  // close both on destruction
  };

  enum class Status {
    kLine,         // `line` holds the next line
    kEndOfInput,   // the peer closed its end; a last line without "\n" is dropped
    kInterrupted,  // `interrupt` was called
    kTooLong,      // a line passed the limit; it is skipped up to its "\n"
    kIdle,         // `nudge` was called while no input was waiting
  };
  struct ReadResult {
    Status status = Status::kLine;
    std::string line;
  };

  static sys::SysResult<std::unique_ptr<LineChannel>> open(int input, int output, Options options);
  ~LineChannel();
  LineChannel(const LineChannel&) = delete;
  LineChannel& operator=(const LineChannel&) = delete;

  // One reader at a time.
  sys::SysResult<ReadResult> read_line();

  // Writes `text` and "\n" as one whole line: writers take one lock, so lines of
  // concurrent writers never interleave. Fails with EPIPE-like errors of the peer, and
  // with ECANCELED once interrupted.
  sys::SysResult<void> write_line(std::string_view text);

  // Wakes every blocked read and write and makes all later ones fail or end at once.
  void interrupt();
  bool interrupted() const { return interrupted_.load(); }
  // Whether the peer has closed its end of the output (a pipe's reader gone, a socket
  // hung up): a client that has left, not one that has only finished sending.
  bool output_abandoned() const;
  // Whether the peer has closed its end of the input (a pipe's writer gone, a socket hung
  // up), whether or not bytes of it are still unread: known from the kernel at once,
  // before the reader has come round to the end.
  bool input_hung_up() const;

  // Makes a blocked `read_line` return kIdle when no input is waiting at that moment
  // (once per nudge): lets the reader look at some other state, such as a child that
  // ended while a descendant still holds the pipe open.
  void nudge();

  // Closes the output descriptor now (when owned), so the peer reads the end of its
  // input; later writes fail. Waits for a write in progress, so interrupt first.
  void close_output();

 private:
  LineChannel(int input, int output, sys::StopSignal stop, sys::StopSignal nudge, Options options);
  std::optional<std::string> take_line();

  // How a write to the output is kept from blocking, asked once: a socket's send and a
  // descriptor set non-blocking never wait by themselves, so they need no poll first.
  enum class OutputKind { kWaitsForRoom, kStreamSocket, kNonBlocking };
  static OutputKind output_kind(int output);

  int input_;
  int output_;
  const OutputKind output_kind_;
  sys::StopSignal stop_;
  sys::StopSignal nudge_;
  Options options_;
  std::atomic<bool> interrupted_{false};
  std::mutex write_mutex_;

  std::string buffer_;
  std::size_t start_ = 0;     // unread data begins here
  std::size_t scanned_ = 0;   // no "\n" in [start_, scanned_)
  bool skipping_ = false;     // dropping the rest of an over-long line
  bool too_long_ = false;     // the line take_line found passed the limit
};

}  // namespace qvl::mcp
