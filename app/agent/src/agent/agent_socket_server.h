#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "agent/agent_request.h"
#include "agent/agent_state.h"
#include "unix_socket_listener.h"

namespace qvl::app {

struct AgentSocketLimits {
  // A client must have sent its whole request line within this time.
  std::chrono::milliseconds read_time = std::chrono::seconds(15);
  // Connections served at once. One past it takes the place of the oldest connection
  // still waiting for its request line, so peers that connect and send nothing never
  // keep a real request out; when every connection is past its request, the new one is
  // closed at once.
  std::size_t max_connections = 255;
  // The pause after a failing accept (no descriptors left, ...), so a persistent failure
  // neither spins nor ends the server.
  std::chrono::milliseconds accept_backoff = std::chrono::seconds(1);
};

// The desktop program's end of the agent channel: the socket of agent_pipe_path for the
// configuration folder, served on threads of its own, one per open connection; a thread
// whose connection ended waits a while for the next one rather than ending. Each
// connection is served once:
// its peer must run as this user (checked before a byte is read; another user's client
// is closed unanswered), then one request line of at most 31,457,280 bytes, "\n"
// included, read within `read_time` (else closed unanswered), and one reply line from
// answer_request_line: by default handle_agent_request, which gives up a request whose
// client hangs up before it runs. Failures of the accept loop go to standard error as
// "qvl-agent pipe error: " and the system's text; the loop goes on.
class AgentSocketServer {
 public:
  // Starts serving. Fails (with the text for standard error) when the socket cannot be
  // made, and when another program already serves this configuration folder: its live
  // socket is never taken over.
  // `app` reaches the page; without one every page request fails, so only a `handler`
  // of its own serves then.
  static std::expected<std::unique_ptr<AgentSocketServer>, std::string> start(
      std::shared_ptr<AgentState> state, AgentSocketLimits limits = {}, AgentRequestHandler handler = {},
      std::shared_ptr<AppHandle> app = {});
  // The same at an explicit socket path (tests place it where another user can reach it).
  static std::expected<std::unique_ptr<AgentSocketServer>, std::string> start_at(
      const std::filesystem::path& socket, std::shared_ptr<AgentState> state, AgentSocketLimits limits = {},
      AgentRequestHandler handler = {}, std::shared_ptr<AppHandle> app = {});

  // Stops accepting, ends the reads of open connections and waits for every one of them.
  ~AgentSocketServer();

 private:
  AgentSocketServer(std::shared_ptr<AgentState> state, sys::UnixSocketListener listener, AgentSocketLimits limits,
                    AgentRequestHandler handler, std::shared_ptr<AppHandle> app);
  void accept_loop(std::stop_token stop);
  // A connection accepted and not yet taken up by a thread.
  struct Accepted {
    int fd;
    std::uint64_t id;
    std::stop_source own;
  };
  // What each connection thread runs: the connections handed to it, one after another,
  // until none comes within kIdleThreadLinger or the server stops.
  void serve_connections();
  void serve(int fd, std::uint64_t id, std::stop_token stop);

  std::shared_ptr<AgentState> state_;
  sys::UnixSocketListener listener_;
  AgentSocketLimits limits_;
  AgentRequestHandler handler_;
  std::shared_ptr<AppHandle> app_;
  std::stop_source connections_stop_;
  std::mutex mutex_;
  std::condition_variable all_closed_;
  std::size_t open_ = 0;
  // The connections still waiting for their request line, oldest first, each with the
  // stop that ends its wait when a newer connection needs its place.
  std::list<std::pair<std::uint64_t, std::stop_source>> waiting_;
  std::uint64_t next_id_ = 0;
  std::deque<Accepted> accepted_;
  std::condition_variable handed_over_;
  std::size_t threads_ = 0;  // connection threads alive
  std::size_t idle_ = 0;     // of those, the ones waiting for a connection
  bool stopping_ = false;
  std::jthread acceptor_;  // last: started once everything above exists
};

// The page's event with the text of a socket folder that cannot be used.
inline constexpr std::string_view kAgentChannelFailedEvent = "qvl-agent-channel-failed";

// Starts the server for the program's setup; a failure is written to standard error
// with the prefix "qvl-agent pipe error: " and the program runs on without the channel.
// When the cause is the socket folder (agent_pipe_path fails), the page of the main
// window also gets kAgentChannelFailedEvent with agent_channel_unusable_text.
std::unique_ptr<AgentSocketServer> run_agent_socket_server(std::shared_ptr<AppHandle> app);

}  // namespace qvl::app
