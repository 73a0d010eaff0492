#include "server.h"

#include <algorithm>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <vector>

#include "base/json_reader.h"
#include "base/json_writer.h"
#include "protocol_version.h"
#include "stateless_envelope.h"

namespace qvl::mcp {
namespace {

// Answers of one message: a single message gets its own line, a batch one array line
// once every member has been answered or skipped.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void deliver(Json response) = 0;
  virtual void skip() = 0;
  virtual bool is_batch() const { return false; }
};

std::string id_key(const Json& id) { return core::compact_json(id); }

bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

Json supported_versions_json() {
  Json list = Json::array();
  for (auto v : supported_protocol_versions()) list.push_back(std::string(v));
  return list;
}

// The library's own checks of the params of the two tool requests; everything else is
// the handler's to judge.
std::optional<RpcError> check_params(const RequestContext& request) {
  if (request.method == "tools/call") {
    if (!request.params) return RpcError{kInvalidParams, "Invalid params: tools/call needs params", {}};
    auto name = request.params->find("name");
    if (name == request.params->end() || !name->is_string()) {
      return RpcError{kInvalidParams, "Invalid params: name must be a string", {}};
    }
    auto arguments = request.params->find("arguments");
    if (arguments != request.params->end() && !arguments->is_object() && !arguments->is_null()) {
      return RpcError{kInvalidParams, "Invalid params: arguments must be an object", {}};
    }
  } else if (request.method == "tools/list" && request.params) {
    auto cursor = request.params->find("cursor");
    if (cursor != request.params->end() && !cursor->is_string()) {
      return RpcError{kInvalidParams, "Invalid params: cursor must be a string", {}};
    }
  }
  return std::nullopt;
}

}  // namespace

class ServerCore : public std::enable_shared_from_this<ServerCore> {
 public:
  ServerCore(std::unique_ptr<LineChannel> channel, std::shared_ptr<Handler> handler, ServerOptions options)
      : channel_(std::move(channel)), handler_(std::move(handler)), options_(options) {}
  ~ServerCore() {
    // Only a worker left behind by join_workers can drop the last reference; the others
    // were joined.
    for (auto& worker : workers_) {
      if (worker.joinable()) worker.detach();
    }
  }

  // Begins the service: the first worker takes up reading.
  bool start_reading();
  void cancel() { end(EndReason::kCancelled, std::nullopt); }
  void write(const std::string& line);

  std::expected<void, std::string> wait_handshake(std::optional<std::chrono::milliseconds> limit,
                                                  bool& pending);
  std::expected<EndReason, std::string> wait_end();
  bool join_workers(std::chrono::steady_clock::time_point deadline);

 private:
  struct InFlight {
    Json id;
    std::stop_source stop;
    std::shared_ptr<Sink> sink;
    bool done = false;
    bool task = false;  // runs on a worker (a held subscription does not)
  };

  class DirectSink : public Sink {
   public:
    explicit DirectSink(ServerCore* core) : core_(core) {}
    void deliver(Json response) override { core_->write(core::compact_json(response)); }
    void skip() override {}

   private:
    ServerCore* core_;  // the core owns this sink
  };

  class BatchSink : public Sink {
   public:
    BatchSink(std::shared_ptr<ServerCore> core, std::size_t members)
        : core_(std::move(core)), pending_(members) {}
    void deliver(Json response) override { settle(std::move(response)); }
    void skip() override { settle(std::nullopt); }
    bool is_batch() const override { return true; }

   private:
    void settle(std::optional<Json> response) {
      Json out;
      {
        std::lock_guard lock(mutex_);
        if (response) responses_.push_back(std::move(*response));
        if (--pending_ > 0 || responses_.empty()) return;
        out = std::move(responses_);
      }
      core_->write(core::compact_json(out));
    }
    std::shared_ptr<ServerCore> core_;
    std::mutex mutex_;
    Json responses_ = Json::array();
    std::size_t pending_;
  };

  enum class Passed { kOn, kKept, kEnded };
  std::function<void()> read_requests();
  Passed pass_reading_on();
  void on_line(const std::string& line);
  void on_value(const Json& value, const std::shared_ptr<Sink>& sink);
  void on_notification(const Message& message);
  void on_request(Message message, const std::shared_ptr<Sink>& sink);
  Reply initialize(const Message& message);
  Reply discover();
  void listen(const RequestContext& request, const std::shared_ptr<Sink>& sink);
  void start_task(RequestContext request, const std::shared_ptr<Sink>& sink);
  void run_task(const std::shared_ptr<InFlight>& flight, const RequestContext& request);
  void finish(const std::shared_ptr<InFlight>& flight, Reply reply);
  void cancel_request(const Json& id);
  std::shared_ptr<InFlight> admit(const Json& id, const std::shared_ptr<Sink>& sink);
  void complete_handshake();
  void answer_what_was_read();
  void end(EndReason reason, std::optional<std::string> failure);
  bool hand_to_worker(std::function<void()> task);
  bool start_worker(std::unique_lock<std::mutex>& held);
  bool wants_another_worker(std::unique_lock<std::mutex>& held) const;
  void close_pool(std::unique_lock<std::mutex>& held);
  void work();

  std::unique_ptr<LineChannel> channel_;
  std::shared_ptr<Handler> handler_;
  ServerOptions options_;
  std::shared_ptr<Sink> direct_ = std::make_shared<DirectSink>(this);

  // Touched only by the thread that reads at the time; reading passes from one worker to
  // another under pool_mutex_, which orders what one reader wrote before the next.
  std::string legacy_version_;
  Json client_info_;
  Json client_capabilities_ = Json::object();
  bool initialize_answered_ = false;
  // A request of a single message, admitted by the reader, that it runs itself once it
  // has passed reading on.
  std::function<void()> own_task_;

  std::mutex mutex_;
  std::condition_variable changed_;
  // Told of every answer written, apart from changed_: the thread that waits for the
  // service's end sleeps on changed_, and waking it for each answer cost every call a
  // switch to that thread and back.
  std::condition_variable answered_;
  enum class Handshake { kPending, kDone, kFailed } handshake_ = Handshake::kPending;
  std::string handshake_error_;
  bool ended_ = false;
  std::expected<EndReason, std::string> end_ = EndReason::kInputClosed;
  std::map<std::string, std::shared_ptr<InFlight>> in_flight_;
  // Answers taken out of in_flight_ whose line is still being written: a piped session's
  // end waits for them too.
  int answers_being_written_ = 0;

  // The workers: one of them reads the input at a time; the others run request tasks or
  // wait. A reader that has read a request passes reading to an idle worker and runs the
  // request itself, so a call costs no hand-over to another thread before it runs. They
  // are started when a task or the reading finds none idle, at most one per request that
  // may be in progress and one more for reading, and kept for what comes next. Once the
  // service has ended they finish what they run, drop what waits and end; join_workers
  // collects them.
  std::mutex pool_mutex_;
  std::condition_variable pool_changed_;
  bool reading_wanted_ = false;  // no worker reads: the next free one takes it up
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> workers_;
  std::size_t idle_workers_ = 0;
  std::size_t live_workers_ = 0;
  bool pool_closed_ = false;
  bool collected_ = false;  // join_workers has run
};

// Reads until a request of its own is to run, which it returns once another worker
// reads (or is about to), or until the service ends (an empty task).
std::function<void()> ServerCore::read_requests() {
  while (true) {
    auto read = channel_->read_line();
    if (!read) {
      end(EndReason::kInputClosed, "reading the input failed: " + sys::describe(read.error()));
      return {};
    }
    switch (read->status) {
      case LineChannel::Status::kLine:
        on_line(read->line);
        break;
      case LineChannel::Status::kEndOfInput:
        if (options_.answers_after_input_ends) answer_what_was_read();
        end(EndReason::kInputClosed, std::nullopt);
        return {};
      case LineChannel::Status::kInterrupted:
        end(EndReason::kCancelled, std::nullopt);
        return {};
      case LineChannel::Status::kTooLong:
        write(response_line(nullptr, rpc_failure(kInvalidRequest,
                                                 "Invalid Request: message longer than " +
                                                     std::to_string(options_.max_line_bytes) + " bytes")));
        break;
      case LineChannel::Status::kIdle:
        break;
    }
    {
      std::lock_guard lock(mutex_);
      if (ended_) return {};
    }
    if (!own_task_) continue;
    std::function<void()> task = std::move(own_task_);
    own_task_ = nullptr;
    switch (pass_reading_on()) {
      case Passed::kOn:
        return task;
      case Passed::kKept:
        task();  // no other thread to read meanwhile: run it here, then read on
        break;
      case Passed::kEnded:
        return {};  // its request was told to stop and is not answered
    }
  }
}

ServerCore::Passed ServerCore::pass_reading_on() {
  {
    std::unique_lock lock(pool_mutex_);
    if (pool_closed_) return Passed::kEnded;
    reading_wanted_ = true;
    if (wants_another_worker(lock) && !start_worker(lock) && live_workers_ == 1) {
      // This reader is the only worker: nobody else would ever take up reading.
      reading_wanted_ = false;
      return Passed::kKept;
    }
  }
  pool_changed_.notify_one();
  return Passed::kOn;
}

void ServerCore::write(const std::string& line) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
  }
  auto written = channel_->write_line(line);
  if (!written && !channel_->interrupted()) {
    end(EndReason::kInputClosed, "writing the output failed: " + sys::describe(written.error()));
  }
}

void ServerCore::on_line(const std::string& line) {
  if (is_blank(line)) return;
  auto parsed = core::read_json(line);
  if (!parsed) {
    write(response_line(nullptr, rpc_failure(kParseError, "Parse error: " + parsed.error())));
    return;
  }
  if (parsed->is_array()) {
    // Only 2025-03-26 has batches; every other revision sends one message a line.
    if (legacy_version_ != "2025-03-26") {
      write(response_line(nullptr, rpc_failure(kInvalidRequest, "Invalid Request: batches are not supported")));
      return;
    }
    if (parsed->empty()) {
      write(response_line(nullptr, rpc_failure(kInvalidRequest, "Invalid Request: empty batch")));
      return;
    }
    auto batch = std::make_shared<BatchSink>(shared_from_this(), parsed->size());
    for (const Json& member : *parsed) on_value(member, batch);
    return;
  }
  on_value(*parsed, direct_);
}

void ServerCore::on_value(const Json& value, const std::shared_ptr<Sink>& sink) {
  auto message = decode_message(value);
  if (!message) {
    sink->deliver(response_json(message.error().id, std::unexpected(message.error().error)));
    return;
  }
  switch (message->kind) {
    case Message::Kind::kResponse:
      // The server sends no requests, so no answer is awaited.
      sink->skip();
      return;
    case Message::Kind::kNotification:
      on_notification(*message);
      sink->skip();
      return;
    case Message::Kind::kRequest:
      on_request(std::move(*message), sink);
      return;
  }
}

void ServerCore::on_notification(const Message& message) {
  if (message.method == "notifications/initialized") {
    if (initialize_answered_) complete_handshake();
    return;
  }
  if (message.method == "notifications/cancelled" && message.params) {
    auto id = message.params->find("requestId");
    if (id != message.params->end() && is_valid_request_id(*id)) cancel_request(*id);
  }
  // Every other notification needs nothing from a server without subscriptions.
}

void ServerCore::on_request(Message message, const std::shared_ptr<Sink>& sink) {
  const Json id = message.id;
  auto answer = [&](Reply reply) { sink->deliver(response_json(id, std::move(reply))); };
  bool id_busy;
  {
    std::lock_guard lock(mutex_);
    id_busy = in_flight_.contains(id_key(id));
  }
  if (id_busy) return answer(rpc_failure(kInvalidRequest, "Invalid Request: id already in use"));

  if (message.method == "initialize") {
    if (sink->is_batch()) {
      return answer(rpc_failure(kInvalidRequest, "Invalid Request: initialize cannot be part of a batch"));
    }
    return answer(initialize(message));
  }

  RequestContext request;
  request.id = id;
  request.method = std::move(message.method);
  request.params = std::move(message.params);

  if (carries_envelope(request.params)) {
    auto envelope = read_envelope(*request.params);
    if (!envelope) return answer(std::unexpected(envelope.error()));
    request.stateless = true;
    request.protocol_version = envelope->protocol_version;
    request.client_info = std::move(envelope->client_info);
    request.client_capabilities = std::move(envelope->client_capabilities);
    complete_handshake();
    if (request.method == "server/discover") return answer(discover());
    // Removed from the stateless revision.
    if (request.method == "ping") return answer(rpc_failure(kMethodNotFound, "ping"));
    if (request.method == "subscriptions/listen") {
      if (!options_.acknowledges_subscriptions) return answer(rpc_failure(kMethodNotFound, request.method));
      return listen(request, sink);
    }
  } else {
    if (request.method == "ping") return answer(Json::object());
    if (legacy_version_.empty()) {
      return answer(rpc_failure(kInvalidParams,
                                "Invalid params: the session is not initialized; send initialize first, or "
                                "name the revision in params._meta " + std::string(kProtocolVersionKey)));
    }
    complete_handshake();
    if (request.method == "server/discover" || request.method == "subscriptions/listen") {
      return answer(rpc_failure(kMethodNotFound, request.method));
    }
    request.protocol_version = legacy_version_;
    request.client_info = client_info_;
    request.client_capabilities = client_capabilities_;
  }

  if (auto bad = check_params(request)) {
    return answer(std::unexpected(request.stateless ? stateless_error(*bad) : *bad));
  }
  start_task(std::move(request), sink);
}

Reply ServerCore::initialize(const Message& message) {
  if (!legacy_version_.empty()) return rpc_failure(kInvalidRequest, "Invalid Request: already initialized");
  if (!message.params) return rpc_failure(kInvalidParams, "Invalid params: initialize needs params");
  const Json& params = *message.params;
  auto version = params.find("protocolVersion");
  if (version == params.end() || !version->is_string()) {
    return rpc_failure(kInvalidParams, "Invalid params: protocolVersion must be a string");
  }
  auto capabilities = params.find("capabilities");
  if (capabilities != params.end() && !capabilities->is_object()) {
    return rpc_failure(kInvalidParams, "Invalid params: capabilities must be an object");
  }
  auto client_info = params.find("clientInfo");
  if (client_info != params.end() && !client_info->is_object()) {
    return rpc_failure(kInvalidParams, "Invalid params: clientInfo must be an object");
  }

  ServerInfo info;
  try {
    info = handler_->server_info();
  } catch (const std::exception& e) {
    return rpc_failure(kInternalError, std::string("Internal error: ") + e.what());
  }
  std::string negotiated = negotiate_initialize_version(version->get_ref<const std::string&>());
  Json result = {{"protocolVersion", negotiated},
                 {"capabilities", info.capabilities},
                 {"serverInfo", info.implementation}};
  if (info.instructions) result["instructions"] = *info.instructions;

  legacy_version_ = std::move(negotiated);
  client_info_ = client_info != params.end() ? *client_info : Json(nullptr);
  client_capabilities_ = capabilities != params.end() ? *capabilities : Json::object();
  initialize_answered_ = true;
  return result;
}

Reply ServerCore::discover() {
  ServerInfo info;
  try {
    info = handler_->server_info();
  } catch (const std::exception& e) {
    return rpc_failure(kInternalError, std::string("Internal error: ") + e.what());
  }
  Json result = {{"supportedVersions", supported_versions_json()}, {"capabilities", info.capabilities}};
  if (info.instructions) result["instructions"] = *info.instructions;
  return stamp_stateless_result("server/discover", std::move(result), info.implementation);
}

// A server that offers no subscriptions grants none: it acknowledges with an empty
// filter and keeps the request open until the client cancels it or leaves.
void ServerCore::listen(const RequestContext& request, const std::shared_ptr<Sink>& sink) {
  if (!admit(request.id, sink)) {
    sink->deliver(response_json(request.id, rpc_failure(kInternalError, "Internal error: too many requests in progress")));
    return;
  }
  Json params = {{"_meta", Json{{std::string(kSubscriptionIdKey), request.id}}},
                 {"notifications", Json::object()}};
  write(notification_line("notifications/subscriptions/acknowledged", params));
}

std::shared_ptr<ServerCore::InFlight> ServerCore::admit(const Json& id, const std::shared_ptr<Sink>& sink) {
  std::lock_guard lock(mutex_);
  if (ended_ || in_flight_.size() >= options_.max_requests_in_progress) return nullptr;
  auto flight = std::make_shared<InFlight>();
  flight->id = id;
  flight->sink = sink;
  in_flight_[id_key(id)] = flight;
  return flight;
}

void ServerCore::start_task(RequestContext request, const std::shared_ptr<Sink>& sink) {
  auto flight = admit(request.id, sink);
  if (!flight) {
    sink->deliver(response_json(request.id, rpc_failure(kInternalError, "Internal error: too many requests in progress")));
    return;
  }
  request.stop = flight->stop.get_token();
  {
    std::lock_guard lock(mutex_);
    flight->task = true;
  }
  auto task = [this, flight, request = std::move(request)] { run_task(flight, request); };
  // A request of its own line runs on the reader, which passes reading on first; the
  // members of a batch go to the pool, so that they run concurrently.
  if (sink.get() == direct_.get()) {
    own_task_ = std::move(task);
    return;
  }
  bool handed = hand_to_worker(std::move(task));
  if (!handed) finish(flight, rpc_failure(kInternalError, "Internal error: no worker to run the request"));
}

bool ServerCore::hand_to_worker(std::function<void()> task) {
  {
    std::unique_lock lock(pool_mutex_);
    if (pool_closed_) return false;
    tasks_.push_back(std::move(task));
    if (wants_another_worker(lock) && !start_worker(lock) && live_workers_ == 0) {
      tasks_.pop_back();
      return false;
    }
  }
  // Told once the lock is free: a worker woken while the reader still held it would
  // only go back to sleep on the lock.
  pool_changed_.notify_one();
  return true;
}

// A new worker, unless the pool is full or no thread can be had; a running worker takes
// up what waits once it is free.
bool ServerCore::start_worker(std::unique_lock<std::mutex>&) {
  if (live_workers_ >= options_.max_requests_in_progress + 1) return false;
  try {
    workers_.emplace_back([self = shared_from_this()] { self->work(); });
  } catch (const std::system_error&) {
    return false;
  }
  ++live_workers_;
  return true;
}

// More waits (the tasks, and the reading when nobody reads) than idle workers can take up.
bool ServerCore::wants_another_worker(std::unique_lock<std::mutex>&) const {
  return tasks_.size() + (reading_wanted_ ? 1 : 0) > idle_workers_;
}

bool ServerCore::start_reading() {
  std::unique_lock lock(pool_mutex_);
  reading_wanted_ = true;
  return start_worker(lock);
}

void ServerCore::close_pool(std::unique_lock<std::mutex>&) {
  pool_closed_ = true;
  tasks_.clear();  // every waiting request was told to stop; none is answered
  pool_changed_.notify_all();
}

void ServerCore::work() {
  std::unique_lock lock(pool_mutex_);
  for (;;) {
    ++idle_workers_;
    pool_changed_.wait(lock, [&] { return pool_closed_ || reading_wanted_ || !tasks_.empty(); });
    --idle_workers_;
    if (pool_closed_) break;
    std::function<void()> task;
    if (reading_wanted_) {  // reading first: it must never wait behind a task
      reading_wanted_ = false;
      lock.unlock();
      task = read_requests();
    } else {
      task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
    }
    if (task) task();
    task = nullptr;  // its captures go before the worker counts as idle
    lock.lock();
  }
  --live_workers_;
  pool_changed_.notify_all();
}

bool ServerCore::join_workers(std::chrono::steady_clock::time_point deadline) {
  std::vector<std::thread> workers;
  bool all_ended;
  {
    std::unique_lock lock(pool_mutex_);
    close_pool(lock);
    // Once collected, a worker left behind is not waited for again.
    if (collected_) return live_workers_ == 0;
    collected_ = true;
    all_ended = pool_changed_.wait_until(lock, deadline, [&] { return live_workers_ == 0; });
    workers.swap(workers_);
  }
  for (auto& worker : workers) {
    if (worker.get_id() == std::this_thread::get_id()) {
      worker.detach();
    } else if (all_ended) {
      worker.join();
    } else {
      // Still in a request that does not heed its stop: it keeps the core alive itself.
      worker.detach();
    }
  }
  return all_ended;
}

void ServerCore::run_task(const std::shared_ptr<InFlight>& flight, const RequestContext& request) {
  Reply reply;
  try {
    reply = handler_->handle_request(request);
    if (reply && !reply->is_object()) {
      reply = rpc_failure(kInternalError, "Internal error: the result is not a JSON object");
    }
    if (request.stateless) {
      if (reply) {
        reply = stamp_stateless_result(request.method, std::move(*reply), handler_->server_info().implementation);
      } else {
        reply = std::unexpected(stateless_error(std::move(reply.error())));
      }
    }
  } catch (const std::exception& e) {
    reply = rpc_failure(kInternalError, std::string("Internal error: ") + e.what());
  } catch (...) {
    reply = rpc_failure(kInternalError, "Internal error");
  }
  finish(flight, std::move(reply));
}

void ServerCore::finish(const std::shared_ptr<InFlight>& flight, Reply reply) {
  {
    std::lock_guard lock(mutex_);
    if (ended_ || flight->done) return;
    flight->done = true;
    auto at = in_flight_.find(id_key(flight->id));
    if (at != in_flight_.end() && at->second == flight) in_flight_.erase(at);
    ++answers_being_written_;
  }
  flight->sink->deliver(response_json(flight->id, std::move(reply)));
  std::lock_guard lock(mutex_);
  --answers_being_written_;
  answered_.notify_all();  // after the answer is written: the end may wait for it
}

void ServerCore::cancel_request(const Json& id) {
  std::shared_ptr<InFlight> flight;
  {
    std::lock_guard lock(mutex_);
    auto at = in_flight_.find(id_key(id));
    if (at == in_flight_.end()) return;
    flight = at->second;
    flight->done = true;
    in_flight_.erase(at);
  }
  flight->stop.request_stop();
  flight->sink->skip();
}

void ServerCore::answer_what_was_read() {
  // How often a wait for the last answers looks whether the client has gone meanwhile.
  constexpr auto kLookInterval = std::chrono::milliseconds(50);
  std::unique_lock lock(mutex_);
  auto tasks_left = [&] {
    return answers_being_written_ > 0 ||
           std::ranges::any_of(in_flight_, [](const auto& item) { return item.second->task; });
  };
  while (!ended_ && tasks_left()) {
    answered_.wait_for(lock, kLookInterval);
    if (channel_->output_abandoned()) return;
  }
}

void ServerCore::complete_handshake() {
  std::lock_guard lock(mutex_);
  if (handshake_ != Handshake::kPending) return;
  handshake_ = Handshake::kDone;
  changed_.notify_all();
}

void ServerCore::end(EndReason reason, std::optional<std::string> failure) {
  std::map<std::string, std::shared_ptr<InFlight>> abandoned;
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    ended_ = true;
    if (failure) {
      end_ = std::unexpected(*failure);
    } else {
      end_ = reason;
    }
    if (handshake_ == Handshake::kPending) {
      handshake_ = Handshake::kFailed;
      if (failure) {
        handshake_error_ = *failure;
      } else if (reason == EndReason::kCancelled) {
        handshake_error_ = "the service was cancelled before the initialize handshake completed";
      } else {
        handshake_error_ = "the input closed before the initialize handshake completed";
      }
    }
    abandoned.swap(in_flight_);
    for (auto& [key, flight] : abandoned) flight->done = true;
    changed_.notify_all();
    answered_.notify_all();
  }
  channel_->interrupt();
  for (auto& [key, flight] : abandoned) flight->stop.request_stop();
  std::unique_lock lock(pool_mutex_);
  close_pool(lock);
}

std::expected<void, std::string> ServerCore::wait_handshake(std::optional<std::chrono::milliseconds> limit,
                                                            bool& pending) {
  std::unique_lock lock(mutex_);
  auto settled = [&] { return handshake_ != Handshake::kPending; };
  if (limit) {
    changed_.wait_for(lock, *limit, settled);
  } else {
    changed_.wait(lock, settled);
  }
  pending = handshake_ == Handshake::kPending;
  if (handshake_ == Handshake::kFailed) return std::unexpected(handshake_error_);
  return {};
}

std::expected<EndReason, std::string> ServerCore::wait_end() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return ended_; });
  return end_;
}

void CancelHandle::cancel() const {
  if (core_) core_->cancel();
}

Server::Server(std::shared_ptr<ServerCore> core) : core_(std::move(core)) {}

std::expected<std::unique_ptr<Server>, std::string> Server::start(int input, int output,
                                                                  std::shared_ptr<Handler> handler,
                                                                  ServerOptions options) {
  auto channel = LineChannel::open(input, output, {options.max_line_bytes, options.own_descriptors});
  if (!channel) return std::unexpected("cannot set up the service: " + sys::describe(channel.error()));
  auto core = std::make_shared<ServerCore>(std::move(*channel), std::move(handler), options);
  if (!core->start_reading()) return std::unexpected(std::string("cannot set up the service: no thread to read"));
  return std::unique_ptr<Server>(new Server(core));
}

Server::~Server() {
  core_->cancel();
  core_->join_workers(std::chrono::steady_clock::now() + kWorkerJoinLimit);
}

bool Server::join_workers(std::chrono::steady_clock::duration limit) {
  core_->cancel();
  return core_->join_workers(std::chrono::steady_clock::now() + limit);
}

std::expected<void, std::string> Server::handshake() {
  bool pending = false;
  return core_->wait_handshake(std::nullopt, pending);
}

std::optional<std::expected<void, std::string>> Server::handshake_for(std::chrono::milliseconds limit) {
  bool pending = false;
  auto result = core_->wait_handshake(limit, pending);
  if (pending) return std::nullopt;
  return result;
}

CancelHandle Server::cancel_handle() const { return CancelHandle(core_); }

std::expected<EndReason, std::string> Server::wait() { return core_->wait_end(); }

}  // namespace qvl::mcp
