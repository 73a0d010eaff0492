#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/agent_commands.h"
#include "agent/agent_state.h"
#include "base/json_reader.h"
#include "commands/command_dispatcher.h"
#include "commands/command_registry.h"

namespace qvl::app::testing {

// The page of the "main" window, as the agent bridge sees it: it receives every
// "qvl-agent-request" event and answers through the real `agent_frontend_reply` command
// of the real dispatcher. A responder answers at once (from a thread of the page's own);
// without one, or when it answers none, the test answers with reply().
class FakePage {
 public:
  using Responder = std::function<std::optional<core::Json>(const core::Json& request)>;

  explicit FakePage(std::shared_ptr<AgentState> state) : app(std::make_shared<AppHandle>()) {
    app->agent = std::move(state);
    auto registry = std::make_shared<CommandRegistry>();
    EXPECT_TRUE(register_agent_commands(*registry));
    dispatcher_ = std::make_unique<CommandDispatcher>(registry);
    app->emit_to_main = [this](const std::string& event, const std::string& payload) {
      return receive(event, payload);
    };
  }
  ~FakePage() {
    std::vector<std::thread> answering;
    {
      std::lock_guard lock(mutex_);
      answering.swap(answering_);
    }
    for (auto& thread : answering) thread.join();
    dispatcher_.reset();
  }

  void respond_with(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
  }

  // The `n`-th request received (from 0), once it has arrived.
  core::Json request(std::size_t n) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, kPatience, [&] { return seen_.size() > n; })) {
      ADD_FAILURE() << "the page got no request " << n;
      return core::Json();
    }
    return seen_[n];
  }
  std::vector<core::Json> requests() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  // Calls a page command from `window` and waits for its reply.
  CommandReply call(std::string name, core::Json args, std::string window = "main") {
    return call_later(std::move(name), std::move(args), std::move(window)).get();
  }
  std::future<CommandReply> call_later(std::string name, core::Json args, std::string window = "main") {
    auto reply = std::make_shared<std::promise<CommandReply>>();
    auto future = reply->get_future();
    dispatcher_->dispatch_command(CommandRequest{std::move(name), std::move(args), app,
                                                 [reply](CommandReply r) { reply->set_value(std::move(r)); },
                                                 std::move(window)});
    return future;
  }
  void reply(const core::Json& request, core::Json response) {
    auto answered = call("agent_frontend_reply", {{"id", request["id"]}, {"response", std::move(response)}});
    EXPECT_TRUE(answered.ok) << answered.json;
  }

  std::shared_ptr<AppHandle> app;

 private:
  static constexpr auto kPatience = std::chrono::seconds(60);

  std::expected<void, std::string> receive(const std::string& event, const std::string& payload) {
    EXPECT_EQ(event, "qvl-agent-request");
    auto request = core::read_json(payload);
    if (!request) return std::unexpected(request.error());
    std::lock_guard lock(mutex_);
    seen_.push_back(*request);
    arrived_.notify_all();
    if (responder_) {
      if (auto answer = responder_(*request)) {
        answering_.emplace_back([this, request = *request, answer = std::move(*answer)] { reply(request, answer); });
      }
    }
    return {};
  }

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<core::Json> seen_;
  Responder responder_;
  std::vector<std::thread> answering_;
  std::unique_ptr<CommandDispatcher> dispatcher_;
};

inline core::Json ok_answer(core::Json value = nullptr) { return {{"ok", true}, {"value", std::move(value)}}; }

}  // namespace qvl::app::testing
