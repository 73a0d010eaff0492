/*
 * Runs the client side of a line-based JSON-RPC session with a server, reached either through a
 * spawned child process or through two given descriptors. spawn and open build a LineChannel, and
 * begin starts a reader thread in run() that hands each line to on_line. Callers on other threads
 * go through call(). It registers a Pending entry under mutex_, writes the request, and waits on
 * changed_ until on_line fills the entry's outcome, the caller's stop is requested or the deadline
 * passes. close() keeps only the first reason, fails every pending entry and interrupts the
 * channel. cancel(), also run by the destructor, closes, joins the reader and then closes output.
 * initialize validates the server's answer before announcing notifications/initialized.
 */
#include "client_session.h"

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "descriptor_io.h"

namespace qvl::mcp {
namespace {

// Packs a failure kind, its text and an optional RPC error into one ClientFailure.
ClientFailure failure(ClientFailure::Kind kind, std::string text, std::optional<RpcError> error = std::nullopt) {
  return ClientFailure{kind, std::move(text), std::move(error)};
}

std::string closed_text(const std::string& reason) { return "the connection to the server closed: " + reason; }

}  // namespace

ClientSession::ClientSession(std::shared_ptr<LineChannel> channel, std::shared_ptr<sys::ChildProcess> child,
                             ClientOptions options)
    : channel_(std::move(channel)), child_(std::move(child)), options_(std::move(options)) {}

// Each setup step that fails returns kStartFailed with the described system error, and no session
// is created.
std::expected<std::unique_ptr<ClientSession>, ClientFailure> ClientSession::spawn(
    const std::string& program, const std::vector<std::string>& arguments, ClientOptions options) {
  auto started = sys::ChildProcess::spawn(program, arguments);
  if (!started) {
    return std::unexpected(failure(ClientFailure::Kind::kStartFailed,
                                   "cannot start " + program + ": " + sys::describe(started.error())));
  }
  // The pipe to the child is ours alone: non-blocking, a request goes out in one write
  // instead of a poll for room and a write.
  if (auto set = sys::make_nonblocking(started->to_child.get()); !set) {
    return std::unexpected(failure(ClientFailure::Kind::kStartFailed,
                                   "cannot set up the session: " + sys::describe(set.error())));
  }
  auto channel = LineChannel::open(started->from_child.get(), started->to_child.get(),
                                   {options.max_line_bytes, /*own_descriptors=*/true});
  if (!channel) {
    return std::unexpected(failure(ClientFailure::Kind::kStartFailed,
                                   "cannot set up the session: " + sys::describe(channel.error())));
  }
  // Released only after the channel opened with own_descriptors, so on the earlier failure paths
  // the descriptors stay with `started`.
  started->from_child.release();  // the channel owns both now
  started->to_child.release();
  std::shared_ptr<LineChannel> shared_channel = std::move(*channel);
  std::unique_ptr<ClientSession> session(new ClientSession(shared_channel, started->child, std::move(options)));
  // Seen by the reader: once the child has ended and no output is left in the pipe, the
  // session is closed even if a descendant keeps the pipe open.
  started->child->on_exit([exited = session->child_exited_, shared_channel] {
    exited->store(true);
    shared_channel->nudge();
  });
  return begin(std::move(session));
}

// Without a child, this path never sets the exit flag. The session ends on end of input, a read or
// write error, or cancellation.
std::expected<std::unique_ptr<ClientSession>, ClientFailure> ClientSession::open(int from_server, int to_server,
                                                                                 ClientOptions options) {
  auto channel = LineChannel::open(from_server, to_server, {options.max_line_bytes, /*own_descriptors=*/true});
  if (!channel) {
    return std::unexpected(failure(ClientFailure::Kind::kStartFailed,
                                   "cannot set up the session: " + sys::describe(channel.error())));
  }
  std::unique_ptr<ClientSession> session(new ClientSession(std::move(*channel), nullptr, std::move(options)));
  return begin(std::move(session));
}

std::expected<std::unique_ptr<ClientSession>, ClientFailure> ClientSession::begin(
    std::unique_ptr<ClientSession> session) {
  try {
    // The reader gets a raw session pointer. The destructor's cancel() joins the thread before the
    // session is freed.
    session->reader_ = std::thread([s = session.get()] { s->run(); });
  } catch (const std::system_error& e) {
    // If the thread cannot start, the returned error drops the session. Its destructor runs
    // cancel(), and reader_ is not joinable then, so nothing is joined.
    return std::unexpected(failure(ClientFailure::Kind::kStartFailed, std::string("cannot set up the session: ") + e.what()));
  }
  return session;
}

ClientSession::~ClientSession() { cancel(); }

// Order matters. close() fails the waiters and sets closed_. interrupt() wakes a reader blocked in
// read_line, and the join waits for it unless cancel() runs on the reader thread itself, where a
// join would deadlock. Output is closed only after the reader is done.
void ClientSession::cancel() {
  close("the session was cancelled");
  channel_->interrupt();
  if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) reader_.join();
  channel_->close_output();
}

bool ClientSession::closed() const {
  std::lock_guard lock(mutex_);
  return closed_.has_value();
}

// Also true once the channel reports its input hung up, even before the reader has turned that
// into a close.
bool ClientSession::server_gone() const {
  std::lock_guard lock(mutex_);
  return closed_.has_value() || channel_->input_hung_up();
}

std::optional<std::string> ClientSession::close_reason() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

// Only the first reason is kept, and later calls return at once. Every waiting entry gets a
// kClosed outcome and is removed, and waiters are woken so call() returns that failure. The
// channel is interrupted after the lock is released.
void ClientSession::close(std::string reason) {
  std::map<std::int64_t, std::shared_ptr<Pending>> pending;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = reason;
    for (auto& [id, entry] : pending_) {
      entry->outcome = std::unexpected(failure(ClientFailure::Kind::kClosed, closed_text(reason)));
    }
    pending_.clear();
    changed_.notify_all();
  }
  channel_->interrupt();
}

// The loop ends only through close(). An over-long line is dropped and reading goes on. An idle
// round ends the session only once the child has exited, which is reached after every buffered
// line has been read.
void ClientSession::run() {
  while (true) {
    auto read = channel_->read_line();
    if (!read) {
      close("reading the server's output failed: " + sys::describe(read.error()));
      return;
    }
    switch (read->status) {
      case LineChannel::Status::kLine:
        on_line(read->line);
        // Lines already in the pipe are still read after the child's end; a nudge
        // makes the reader look again once they are gone.
        if (child_exited_->load()) channel_->nudge();
        break;
      case LineChannel::Status::kEndOfInput:
        close("the server closed its output");
        return;
      case LineChannel::Status::kInterrupted:
        close("the session was cancelled");
        return;
      case LineChannel::Status::kTooLong:
        break;
      case LineChannel::Status::kIdle:
        if (child_exited_->load()) {
          // Sessions made by open() have no child, so their reason reads "unknown status".
          auto status = child_ ? child_->exit_status() : std::nullopt;
          close("the server exited (" + (status ? sys::describe_exit(*status) : std::string("unknown status")) + ")");
          return;
        }
        break;
    }
  }
}

// Input that is not JSON, or not a decodable message, is ignored and the session stays open.
void ClientSession::on_line(const std::string& line) {
  auto parsed = core::read_json(line);
  if (!parsed) return;  // not JSON: a stray line, skipped as the official clients do
  auto message = decode_message(*parsed);
  if (!message) return;
  switch (message->kind) {
    case Message::Kind::kResponse: {
      // call() issues only int64 ids, so a response with any other id type cannot belong to a
      // waiter.
      if (!message->id.is_number_integer()) return;
      {
        std::lock_guard lock(mutex_);
        auto at = pending_.find(message->id.get<std::int64_t>());
        if (at == pending_.end()) return;  // late: cancelled or timed out
        if (message->error) {
          at->second->outcome = std::unexpected(
              failure(ClientFailure::Kind::kRpcError, "the server answered " + describe_error(*message->error),
                      *message->error));
        } else if (!message->result->is_object()) {
          at->second->outcome = std::unexpected(
              failure(ClientFailure::Kind::kBadResponse, "the server's result is not a JSON object"));
        } else {
          at->second->outcome = std::move(*message->result);
        }
        // Erased once answered, so a repeated response with the same id is dropped like a late
        // one.
        pending_.erase(at);
      }
      // Told once the lock is free, so the caller it wakes can take it at once.
      changed_.notify_all();
      return;
    }
    case Message::Kind::kRequest: {
      // A server request is answered here: ping gets an empty object, and any other method gets
      // method-not-found. The write result is discarded.
      Reply reply = message->method == "ping" ? Reply(Json::object()) : rpc_failure(kMethodNotFound, message->method);
      (void)channel_->write_line(response_line(message->id, std::move(reply)));
      return;
    }
    case Message::Kind::kNotification:
      return;
  }
}

// Public requests are cancellable: giving up on one sends notifications/cancelled.
std::expected<Json, ClientFailure> ClientSession::request(std::string_view method, std::optional<Json> params,
                                                          std::stop_token stop,
                                                          std::optional<Clock::time_point> deadline) {
  return call(method, std::move(params), std::move(stop), deadline, /*cancellable=*/true);
}

std::expected<Json, ClientFailure> ClientSession::call(std::string_view method, std::optional<Json> params,
                                                       std::stop_token stop,
                                                       std::optional<Clock::time_point> deadline,
                                                       bool cancellable) {
  auto entry = std::make_shared<Pending>();
  std::int64_t id;
  {
    std::lock_guard lock(mutex_);
    // A closed session fails before any id is used or any entry is registered.
    if (closed_) return std::unexpected(failure(ClientFailure::Kind::kClosed, closed_text(*closed_)));
    id = next_id_++;
    pending_[id] = entry;
  }
  auto written = channel_->write_line(request_line(id, method, params));
  // A failed write closes the session, which fills this entry's outcome, so the wait below returns
  // the kClosed failure at once.
  if (!written) close("writing to the server failed: " + sys::describe(written.error()));

  // Registered before the lock is taken: a stop already requested runs the callback
  // here and now, and it takes the lock itself.
  std::stop_callback wake(stop, [this] {
    std::lock_guard inner(mutex_);
    changed_.notify_all();
  });
  std::unique_lock lock(mutex_);
  auto settled = [&] { return entry->outcome.has_value() || stop.stop_requested(); };
  bool in_time = true;
  if (deadline) {
    // wait_until returns false when the deadline passes without settling, which leaves in_time
    // false.
    in_time = changed_.wait_until(lock, *deadline, settled);
  } else {
    changed_.wait(lock, settled);
  }
  // An outcome wins even if a stop or the deadline arrived at the same time.
  if (entry->outcome) return std::move(*entry->outcome);

  // Erased so that a response arriving after this point is dropped by on_line as late.
  pending_.erase(id);
  lock.unlock();
  bool by_caller = stop.stop_requested();
  // A stop request takes precedence over the deadline. For example, a passed deadline with no stop
  // gives "timed out" and kTimedOut, while a requested stop gives kCancelled.
  std::string reason = by_caller || in_time ? "cancelled by the caller" : "timed out";
  if (cancellable) {
    notify("notifications/cancelled", Json{{"requestId", id}, {"reason", reason}});
  }
  if (by_caller) return std::unexpected(failure(ClientFailure::Kind::kCancelled, std::string(method) + " was cancelled"));
  return std::unexpected(failure(ClientFailure::Kind::kTimedOut, "no answer to " + std::string(method) + " in time"));
}

// Returns false without writing once the session is closed. A failed write closes the session and
// also returns false.
bool ClientSession::notify(std::string_view method, std::optional<Json> params) {
  if (closed()) return false;
  auto written = channel_->write_line(notification_line(method, params));
  if (!written) {
    close("writing to the server failed: " + sys::describe(written.error()));
    return false;
  }
  return true;
}

// Each required field is checked for type, and optional capabilities, serverInfo and instructions
// are copied only when present and well typed. The whole answer is also kept in raw.
std::expected<InitializeResult, ClientFailure> ClientSession::initialize(Clock::time_point deadline) {
  Json params = {{"protocolVersion", options_.protocol_version},
                 {"capabilities", options_.capabilities},
                 {"clientInfo", options_.client_info}};
  // initialize must never be cancelled, so a late answer is not followed by a notice.
  auto answer = call("initialize", std::move(params), {}, deadline, /*cancellable=*/false);
  if (!answer) return std::unexpected(answer.error());

  auto bad = [](std::string why) {
    return std::unexpected(failure(ClientFailure::Kind::kBadResponse, "the initialize answer " + why));
  };
  const Json& result = *answer;
  InitializeResult out;
  auto version = result.find("protocolVersion");
  if (version == result.end() || !version->is_string()) return bad("has no protocolVersion");
  out.protocol_version = version->get<std::string>();
  // An answer with a version outside is_supported_legacy_version is refused with kBadResponse.
  if (!is_supported_legacy_version(out.protocol_version)) {
    return bad("names the unsupported protocol version " + out.protocol_version);
  }
  if (auto caps = result.find("capabilities"); caps != result.end()) {
    if (!caps->is_object()) return bad("has capabilities that are not an object");
    out.capabilities = *caps;
  }
  if (auto info = result.find("serverInfo"); info != result.end()) {
    if (!info->is_object()) return bad("has a serverInfo that is not an object");
    out.server_info = *info;
  }
  if (auto text = result.find("instructions"); text != result.end()) {
    if (!text->is_string()) return bad("has instructions that are not a string");
    out.instructions = text->get<std::string>();
  }
  out.raw = result;
  // notifications/initialized is sent only after the answer passed every check. If it cannot be
  // sent, the parsed answer is dropped and the close reason is returned as kClosed.
  if (!notify("notifications/initialized")) {
    auto reason = close_reason();
    return std::unexpected(failure(ClientFailure::Kind::kClosed, closed_text(reason.value_or("unknown"))));
  }
  return out;
}

}  // namespace qvl::mcp
