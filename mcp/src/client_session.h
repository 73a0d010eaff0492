#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "child_process.h"
#include "line_channel.h"
#include "protocol_version.h"
#include "rpc_message.h"

namespace qvl::mcp {

// Why a client call failed.
struct ClientFailure {
  enum class Kind {
    kClosed,       // the session ended: the server closed its output, its input broke, it exited, or we cancelled
    kTimedOut,     // no answer before the deadline
    kCancelled,    // the caller's stop token fired
    kRpcError,     // the server answered with a JSON-RPC error (in `error`)
    kBadResponse,  // the answer is not what the protocol prescribes
    kStartFailed,  // the child could not be started
  };
  Kind kind = Kind::kClosed;
  std::string text;  // a description for people and logs
  std::optional<RpcError> error;
};

struct ClientOptions {
  Json client_info = Json{{"name", "qvl-mcp-client"}, {"version", "1.0.0"}};
  Json capabilities = Json::object();
  // Asked for in initialize; the answer must be one of the handshake revisions.
  std::string protocol_version = std::string(kLatestLegacyProtocolVersion);
  std::size_t max_line_bytes = kDefaultMaxLineBytes;
};

// The server's initialize answer.
struct InitializeResult {
  std::string protocol_version;
  Json capabilities = Json::object();
  Json server_info;  // the serverInfo object, null when the server sent none
  std::optional<std::string> instructions;
  Json raw;          // the whole result object
};

// The client role of MCP over a server's standard streams: the initialize handshake
// (always of the handshake revisions), requests whose params pass through unchanged,
// cancellation notices, and the end of the connection seen as "closed".
//
// One reader thread reads the server's lines; any number of threads may send requests
// at once. A server's own requests are answered as a client without capabilities does
// (ping, and -32601 for anything else); notifications and lines that are no JSON are
// skipped. The program must ignore SIGPIPE, so that writing to a child that has gone
// closes the session instead of ending the process.
class ClientSession {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts `program` (used as given, no PATH search) with `arguments` as a child, its
  // standard input and output on new pipes and its standard error inherited. The
  // session ends as closed when the child closes its output, stops reading its input
  // or exits.
  static std::expected<std::unique_ptr<ClientSession>, ClientFailure> spawn(
      const std::string& program, const std::vector<std::string>& arguments, ClientOptions options = {});
  // Over descriptors we already hold (no child); the session owns and closes them.
  static std::expected<std::unique_ptr<ClientSession>, ClientFailure> open(int from_server, int to_server,
                                                                           ClientOptions options = {});

  // Cancels the session; the child is left to end by itself (its waiter reaps it).
  ~ClientSession();
  ClientSession(const ClientSession&) = delete;
  ClientSession& operator=(const ClientSession&) = delete;

  // initialize, its answer, then "notifications/initialized", all before `deadline`.
  // kTimedOut when the answer is late (initialize is never cancelled by a notice),
  // kRpcError when the server refuses, kBadResponse for an answer that is no
  // initialize result or names a revision we do not speak.
  std::expected<InitializeResult, ClientFailure> initialize(Clock::time_point deadline);

  // Sends one request with `params` exactly as given and waits for its answer, the end of
  // the session, `stop`, or `deadline`. On stop or deadline the server is sent
  // "notifications/cancelled" for it and a later answer is dropped.
  std::expected<Json, ClientFailure> request(std::string_view method, std::optional<Json> params,
                                             std::stop_token stop = {},
                                             std::optional<Clock::time_point> deadline = std::nullopt);

  // Sends a notification; false when the session is closed or the write failed.
  bool notify(std::string_view method, std::optional<Json> params = std::nullopt);

  bool closed() const;
  // Closed, or the server has closed its output already (it ended, say) though the
  // session has not read to that end yet: no session to send another request on.
  bool server_gone() const;
  // Why the session closed, once it has.
  std::optional<std::string> close_reason() const;

  // Ends the session: stops the message loop, waits for it, and closes both pipes, so
  // the server reads the end of its input. Pending requests fail as closed.
  void cancel();

  // The child behind the session; null for a session over given descriptors.
  const std::shared_ptr<sys::ChildProcess>& child() const { return child_; }

 private:
  struct Pending {
    std::optional<std::expected<Json, ClientFailure>> outcome;
  };

  ClientSession(std::shared_ptr<LineChannel> channel, std::shared_ptr<sys::ChildProcess> child, ClientOptions options);
  static std::expected<std::unique_ptr<ClientSession>, ClientFailure> begin(
      std::unique_ptr<ClientSession> session);
  void run();
  void on_line(const std::string& line);
  void close(std::string reason);
  std::expected<Json, ClientFailure> call(std::string_view method, std::optional<Json> params,
                                          std::stop_token stop, std::optional<Clock::time_point> deadline,
                                          bool cancellable);

  // Shared with the child's exit callback, which may run after the session is gone.
  std::shared_ptr<LineChannel> channel_;
  std::shared_ptr<std::atomic<bool>> child_exited_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<sys::ChildProcess> child_;
  ClientOptions options_;
  std::thread reader_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::int64_t next_id_ = 0;
  std::map<std::int64_t, std::shared_ptr<Pending>> pending_;
  std::optional<std::string> closed_;
};

}  // namespace qvl::mcp
