#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "line_channel.h"
#include "server_handler.h"

namespace qvl::mcp {

struct ServerOptions {
  std::size_t max_line_bytes = kDefaultMaxLineBytes;
  // Requests in progress at once; one more is answered -32603 instead of starting a task.
  std::size_t max_requests_in_progress = 256;
  bool own_descriptors = false;  // close input and output when the service is gone
  // Whether "subscriptions/listen" of the stateless revision is acknowledged (and held
  // open); a server that does not take part in subscriptions answers it -32601.
  bool acknowledges_subscriptions = true;
  // When the input ends: with this, every request already read is still run and
  // answered, and the service ends after the last answer (at once when the client is
  // seen to have left, its end of the output closed); without, it ends at once.
  bool answers_after_input_ends = false;
};

// Why a service ended, when it ended without failing.
enum class EndReason {
  kInputClosed,  // the client closed its end of the input
  kCancelled,    // the cancellation handle was used
};

class ServerCore;

// Stops a running service from anywhere; copies share the one service.
class CancelHandle {
 public:
  void cancel() const;

 private:
  friend class Server;
  explicit CancelHandle(std::shared_ptr<ServerCore> core) : core_(std::move(core)) {}
  std::shared_ptr<ServerCore> core_;
};

// How long a service that is dropped waits for its requests to give up.
inline constexpr std::chrono::seconds kWorkerJoinLimit{2};

// The server role of MCP over one input and one output descriptor (normally standard
// input and output): JSON-RPC 2.0, one message per line, the initialize handshake of
// the handshake revisions, and the stateless revision "2026-07-28" side by side.
//
// The service reads from the moment it starts. Each request the handler serves runs
// as a task of its own on a pool of worker threads (one per request in progress at
// most, and one that reads; kept between requests), so requests run concurrently: the
// worker that read a request runs it, once another has taken up reading. One writer
// lock keeps every answer a whole line. "notifications/cancelled" stops the named
// request's task (the handler sees its stop token) and no answer is sent for it. Nothing
// but answers and the subscription acknowledgement is ever written: the server sends no
// requests.
//
// When the input ends (unless answers_after_input_ends), or the service is cancelled, the
// service ends at once: requests still running are told to stop through their tokens and
// are not answered, and nothing more is written. A line cut off by the end of the input
// is dropped.
//
// The program must ignore SIGPIPE (console programs do): a client that closes its end
// of the output then fails the service instead of ending the process.
class Server {
 public:
  // Starts serving; never waits for the client. Fails only when the service cannot be
  // set up (no descriptors for its wake-ups).
  static std::expected<std::unique_ptr<Server>, std::string> start(int input, int output,
                                                                   std::shared_ptr<Handler> handler,
                                                                   ServerOptions options = {});
  // Cancels the service if it still runs and gives its reader and the requests still
  // running kWorkerJoinLimit to end before leaving them behind.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Waits until the handshake is complete: after the initialize answer, the client's
  // "notifications/initialized" or its next request; for a stateless client, its first
  // request with a valid envelope. Fails with a description when the input ends, the
  // transport breaks or the service is cancelled first.
  std::expected<void, std::string> handshake();
  // The same, giving up after `limit`: none while the handshake is still pending.
  std::optional<std::expected<void, std::string>> handshake_for(std::chrono::milliseconds limit);

  CancelHandle cancel_handle() const;

  // Waits for the end. Fails with a description when the service's own task failed
  // (reading or writing the streams).
  std::expected<EndReason, std::string> wait();

  // Cancels the service if it still runs and waits, at most `limit`, until every request
  // task has ended. True when none is left running; false when some request ignored its
  // stop and still runs (its thread is left to end by itself, keeping what it uses alive).
  bool join_workers(std::chrono::steady_clock::duration limit);

 private:
  Server(std::shared_ptr<ServerCore> core);
  std::shared_ptr<ServerCore> core_;
};

}  // namespace qvl::mcp
