#include "agent/agent_socket_server.h"

#include <iostream>

#include "unique_fd.h"
#include "unix_socket_client.h"
#include "vault/app_request.h"
#include "vault/pipe_name.h"

namespace qvl::app {

inline constexpr char kPipeErrorPrefix[] = "qvl-agent pipe error: ";
// How long a connection thread waits for the next connection. An assistant's calls come
// one connection each, in runs: a thread made for each one was, on a busy machine, the
// longest wait of a call through the program (a new thread queues behind every running
// one, where a waiting thread that is woken runs at once).
inline constexpr auto kIdleThreadLinger = std::chrono::seconds(30);

std::expected<std::unique_ptr<AgentSocketServer>, std::string> AgentSocketServer::start(
    std::shared_ptr<AgentState> state, AgentSocketLimits limits, AgentRequestHandler handler,
    std::shared_ptr<AppHandle> app) {
  auto socket = core::agent_pipe_path(state->config_dir);
  if (!socket) return std::unexpected(core::agent_channel_unusable_text(socket.error()));
  return start_at(*socket, std::move(state), limits, std::move(handler), std::move(app));
}

std::expected<std::unique_ptr<AgentSocketServer>, std::string> AgentSocketServer::start_at(
    const std::filesystem::path& socket, std::shared_ptr<AgentState> state, AgentSocketLimits limits,
    AgentRequestHandler handler, std::shared_ptr<AppHandle> app) {
  auto listener = sys::listen_unix_socket(socket);
  if (!listener) {
    if (listener.error().code == EADDRINUSE) {
      return std::unexpected("another Quorvel serves " + state->config_dir.string() +
                             "; running without the agent channel");
    }
    return std::unexpected(sys::describe(listener.error()));
  }
  if (!app) {
    app = std::make_shared<AppHandle>();
    app->agent = state;
  }
  return std::unique_ptr<AgentSocketServer>(
      new AgentSocketServer(std::move(state), std::move(*listener), limits, std::move(handler), std::move(app)));
}

AgentSocketServer::AgentSocketServer(std::shared_ptr<AgentState> state, sys::UnixSocketListener listener,
                                     AgentSocketLimits limits, AgentRequestHandler handler,
                                     std::shared_ptr<AppHandle> app)
    : state_(std::move(state)),
      listener_(std::move(listener)),
      limits_(limits),
      handler_(std::move(handler)),
      app_(std::move(app)),
      acceptor_([this](std::stop_token stop) { accept_loop(stop); }) {}

AgentSocketServer::~AgentSocketServer() {
  acceptor_.request_stop();
  acceptor_.join();
  connections_stop_.request_stop();
  std::unique_lock lock(mutex_);
  stopping_ = true;
  handed_over_.notify_all();
  all_closed_.wait(lock, [this] { return open_ == 0 && threads_ == 0; });
}

void AgentSocketServer::accept_loop(std::stop_token stop) {
  while (!stop.stop_requested()) {
    auto accepted = listener_.accept(stop);
    if (!accepted) {
      std::cerr << kPipeErrorPrefix << sys::describe(accepted.error()) << std::endl;
      // Waits out the back-off, or less when the server is stopped meanwhile.
      std::mutex pause_mutex;
      std::unique_lock pause_lock(pause_mutex);
      std::condition_variable_any pause;
      pause.wait_for(pause_lock, stop, limits_.accept_backoff, [] { return false; });
      continue;
    }
    if (!*accepted) return;
    int fd = **accepted;
    std::stop_source own;
    {
      std::lock_guard lock(mutex_);
      if (open_ >= limits_.max_connections) {
        if (waiting_.empty()) {
          sys::close_descriptor(fd);
          continue;
        }
        waiting_.front().second.request_stop();
        waiting_.pop_front();
      }
      ++open_;
      std::uint64_t id = next_id_++;
      waiting_.emplace_back(id, own);
      accepted_.push_back(Accepted{fd, id, own});
      if (idle_ >= accepted_.size()) {
        handed_over_.notify_one();
        continue;
      }
      ++threads_;
    }
    std::thread([this] { serve_connections(); }).detach();
  }
}

void AgentSocketServer::serve_connections() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (accepted_.empty()) {
      ++idle_;
      handed_over_.wait_for(lock, kIdleThreadLinger, [this] { return !accepted_.empty() || stopping_; });
      --idle_;
      if (accepted_.empty()) break;
    }
    Accepted next = std::move(accepted_.front());
    accepted_.pop_front();
    lock.unlock();
    {
      // The connection's wait ends when the server stops or when a newer one takes its place.
      std::stop_callback forward(connections_stop_.get_token(), [own = next.own]() mutable { own.request_stop(); });
      serve(next.fd, next.id, next.own.get_token());
    }
    lock.lock();
  }
  if (--threads_ == 0) all_closed_.notify_all();
}

void AgentSocketServer::serve(int fd, std::uint64_t id, std::stop_token stop) {
  auto stop_waiting = [this, id] {
    std::lock_guard lock(mutex_);
    std::erase_if(waiting_, [id](const auto& entry) { return entry.first == id; });
  };
  {
    auto connection = sys::adopt_connected_socket(fd);
    auto same_user = connection.peer_is_same_user();
    if (same_user && *same_user) {
      auto deadline = std::chrono::steady_clock::now() + limits_.read_time;
      auto line = connection.read_line(core::kPipeRequestLineLimit, deadline, stop);
      stop_waiting();
      if (line && line->end == sys::UnixSocketClient::Line::End::newline) {
        AgentRequestHandler handler = handler_;
        if (!handler) {
          handler = [this, &connection](std::string_view name, const core::Json& args, std::string_view generation) {
            return handle_agent_request(*state_, *app_, name, args, generation,
                                        [&connection] { return connection.peer_has_hung_up(); });
          };
        }
        // A client that went away is not reported: its reply has no reader.
        (void)connection.write_all(answer_request_line(state_->config_dir, line->text, handler), stop);
      }
    }
  }
  stop_waiting();
  std::lock_guard lock(mutex_);
  if (--open_ == 0) all_closed_.notify_all();
}

std::unique_ptr<AgentSocketServer> run_agent_socket_server(std::shared_ptr<AppHandle> app) {
  auto server = AgentSocketServer::start(app->agent, {}, {}, app);
  if (!server) {
    std::cerr << kPipeErrorPrefix << server.error() << std::endl;
    // A socket folder that cannot be used is told in the page: the person can mend it, and
    // an assistant would otherwise only see the vault busy.
    if (auto socket = core::agent_pipe_path(app->agent->config_dir); !socket && app->emit_to_main) {
      (void)app->emit_to_main(std::string(kAgentChannelFailedEvent), core::Json(server.error()).dump());
    }
    return nullptr;
  }
  return std::move(*server);
}

}  // namespace qvl::app
