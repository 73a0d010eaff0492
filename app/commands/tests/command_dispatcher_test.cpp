/*
 * Tests the command table, the registry's rules for adding bodies and the dispatcher's handling of
 * requests. Each test builds a CommandRegistry with stub bodies and sends requests through a
 * CommandDispatcher that lives in an inner scope. Replies are awaited only after that scope
 * closes, through Replies, whose channels record a tag with each reply in arrival order. The tests
 * cover not-found replies, the order and thread of sync bodies, async bodies that must not block
 * sync ones, commands that must not queue behind a slow sync body, and how body failures become
 * reply text.
 */
#include "commands/command_dispatcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "base/json_writer.h"

namespace qvl::app {
namespace {

using core::Json;

// Collects the replies of many calls, as the shell's reply channels would.
class Replies {
 public:
  // The returned channel captures `this`, so a Replies must outlive every request that holds one
  // of its channels. Each reply is appended under the mutex and wakes any waiter, so replies sent
  // from different threads land in `seen_` in the order they arrive.
  ReplyChannel channel(std::string tag) {
    return [this, tag = std::move(tag)](CommandReply reply) {
      std::lock_guard lock(mutex_);
      seen_.push_back({tag, std::move(reply)});
      changed_.notify_all();
    };
  }
  // Waits (bounded, so a broken dispatcher fails instead of hanging) for `count` replies.
  std::vector<std::pair<std::string, CommandReply>> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    // If 30 seconds pass first, the shorter list is returned and the caller's size assertion fails
    // instead of hanging. The copy is taken while the lock is still held.
    changed_.wait_for(lock, std::chrono::seconds(30), [&] { return seen_.size() >= count; });
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // Each reply is paired with the tag of the channel that carried it and kept in arrival order.
  // Guarded by `mutex_`.
  std::vector<std::pair<std::string, CommandReply>> seen_;
};

// Stand-ins for the argument structs of the libraries that own the commands.
struct PathArg {
  std::string path;
  // Maps the JSON key "path" to the member. The registry test shows that this yields a single
  // ArgumentSpec of kind kText.
  static constexpr auto kArguments = std::tuple{argument("path", &PathArg::path)};
};
struct VersionArg {
  std::string current_version;
  // The JSON key is camelCase while the member is snake_case. Decoding failures name the JSON key,
  // as the bad-argument reply in the async test shows.
  static constexpr auto kArguments = std::tuple{argument("currentVersion", &VersionArg::current_version)};
};
// Has no reader declared, so it serves as a member type that must not be accepted as an argument.
struct Unregistered {};

// What the compiler lets through: a body must take its command's own argument struct,
// and only members the decoder can read (a record only once its reader is declared).
template <class Args, class Body>
concept Registrable = requires(CommandRegistry& registry, Body body) {
  // True only when `add<Args>` compiles for this body. This lets the static_asserts below check a
  // rejected pairing without a hard compile error.
  registry.add<Args>("read_file", body);
};
template <class Args, class T>
concept ArgumentMember = requires(T Args::*member) {
  argument("path", member);
};

CommandRequest request(std::string name, Json payload, ReplyChannel reply) {
  // Each request gets a fresh AppHandle, and its window is left at its default.
  return CommandRequest{std::move(name), std::move(payload), std::make_shared<AppHandle>(), std::move(reply)};
}

// The table must have 58 entries with 58 distinct names, so no name appears twice. Exactly these
// eight must be async.
TEST(CommandTable, HoldsEachOfTheFiftyEightCommandsOnce) {
  std::set<std::string_view> names;
  std::set<std::string_view> async;
  for (const auto& spec : command_table()) {
    names.insert(spec.name);
    if (spec.mode == CommandMode::kAsync) async.insert(spec.name);
  }
  EXPECT_EQ(command_table().size(), 58u);
  EXPECT_EQ(names.size(), 58u);
  EXPECT_EQ(async, (std::set<std::string_view>{"agent_restore", "ai_assist", "backup_vault_to_webdav", "chat_completion",
                                               "check_for_update", "push_vault_to_webdav", "test_ai_connection",
                                               "test_webdav_connection"}));
}

TEST(CommandRegistry, RefusesBodiesTheTableDoesNotDescribe) {
  CommandRegistry registry;
  auto body = [](PathArg&, AppHandle&) { return null_result(); };
  // The name differs from a table entry by one letter, so `add` refuses it even though the body's
  // types fit.
  EXPECT_FALSE(registry.add<PathArg>("read_files", body));
  // A record without its reader cannot be an argument.
  static_assert(!ArgumentMember<PathArg, Unregistered>);
  static_assert(!ArgumentMember<PathArg, int>);
  static_assert(ArgumentMember<PathArg, std::string>);
  // The body takes PathArg, so pairing it with VersionArg must not compile as a registration.
  static_assert(!Registrable<VersionArg, decltype(body)>, "a body of another command's arguments");
  static_assert(Registrable<PathArg, decltype(body)>);
  EXPECT_TRUE(registry.add<PathArg>("read_file", body));
  // A second registration under the same name is refused, and the first one stays in place.
  EXPECT_FALSE(registry.add<PathArg>("read_file", body));
  // `find` returns the table entry, whose argument list matches what PathArg's kArguments
  // declares.
  EXPECT_EQ(registry.find("read_file")->arguments, (std::vector<ArgumentSpec>{{"path", ArgumentKind::kText}}));
}

TEST(CommandDispatcher, UnknownAndUnregisteredNamesAreNotFound) {
  auto registry = std::make_shared<CommandRegistry>();
  int exits = 0;
  ASSERT_TRUE(registry->add<NoArguments>("exit_app", [&](NoArguments&, AppHandle&) {
    ++exits;
    return null_result();
  }));
  Replies replies;
  {
    CommandDispatcher dispatcher(registry);
    // These names differ in case, have a trailing space, are a prefix, are near misses, or are
    // empty. "read_file" is in the table but is not registered in this registry. Each of them must
    // get "Command <name> not found".
    for (std::string name : {"Exit_App", "exit_app ", "exit", "read_files", "read_file_snap", "read_file", ""}) {
      dispatcher.dispatch_command(request(name, Json::object(), replies.channel(name)));
    }
    dispatcher.dispatch_command(request("exit_app", Json::object(), replies.channel("exit_app")));
  }
  // The eighth reply must be the exit_app one, so all not-found replies are expected in dispatch
  // order, ahead of it.
  auto seen = replies.wait_for(8);
  ASSERT_EQ(seen.size(), 8u);
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(seen[i].second, failure_reply("Command " + seen[i].first + " not found"));
  }
  EXPECT_EQ(seen[7].second, success_reply("null"));
  // The registered body ran exactly once, only for the exact name.
  EXPECT_EQ(exits, 1);
}

TEST(CommandDispatcher, SyncCommandsRunInArrivalOrderOffTheCallersThread) {
  auto registry = std::make_shared<CommandRegistry>();
  const auto caller = std::this_thread::get_id();
  std::set<std::thread::id> body_threads;
  auto echo = [&](const std::string& text) {
    body_threads.insert(std::this_thread::get_id());  // one thread: no race
    return json_result(Json(text));
  };
  ASSERT_TRUE(
      registry->add<PathArg>("read_file", [&](PathArg& arguments, AppHandle&) { return echo(arguments.path); }));
  ASSERT_TRUE(registry->add<VaultPathArgs>(
      "resolve_vault_path", [&](VaultPathArgs& arguments, AppHandle&) { return echo(arguments.vault_path); }));
  Replies replies;
  constexpr int kCalls = 40;
  {
    CommandDispatcher dispatcher(registry);
    for (int i = 0; i < kCalls; ++i) {
      std::string n = std::to_string(i);
      // Odd calls go to read_file and even calls go to resolve_vault_path (key "vaultPath"). The
      // two commands interleave, yet tags must come back as 0 to 39 in order.
      if (i % 2) {
        dispatcher.dispatch_command(request("read_file", Json{{"path", n}}, replies.channel(n)));
      } else {
        dispatcher.dispatch_command(request("resolve_vault_path", Json{{"vaultPath", n}}, replies.channel(n)));
      }
    }
  }
  auto seen = replies.wait_for(kCalls);
  ASSERT_EQ(seen.size(), std::size_t{kCalls});
  for (int i = 0; i < kCalls; ++i) {
    EXPECT_EQ(seen[i].first, std::to_string(i));
    EXPECT_EQ(seen[i].second, success_reply("\"" + std::to_string(i) + "\""));
  }
  // All 40 bodies ran on one thread, and that thread was not the caller's.
  EXPECT_EQ(body_threads.size(), 1u);
  EXPECT_FALSE(body_threads.contains(caller));
}

TEST(CommandDispatcher, AsyncBodyThatWaitsDoesNotHoldUpLaterSyncCalls) {
  auto registry = std::make_shared<CommandRegistry>();
  std::promise<void> sync_answered;
  // The shared_future is captured by value, so the body can wait on it from its pool thread.
  auto released = sync_answered.get_future().share();
  ASSERT_TRUE(
      registry->add<VersionArg>("check_for_update", [released](VersionArg& arguments, AppHandle&) -> BodyResult {
        // Holds its pool thread until the later sync call has been answered.
        if (released.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
          // If the sync call is never answered within 30 seconds, this failure makes the "async"
          // expectation fail.
          return core::refuse("sync call was held up");
        }
        return json_result(Json(arguments.current_version));
      }));
  ASSERT_TRUE(registry->add<PathArg>("read_file", [](PathArg&, AppHandle&) { return json_result(Json("sync")); }));
  Replies replies;
  {
    CommandDispatcher dispatcher(registry);
    dispatcher.dispatch_command(request("check_for_update", Json{{"currentVersion", "1.4.3"}}, replies.channel("async")));
    // A bad argument is replied from the async command's own task, once.
    dispatcher.dispatch_command(request("check_for_update", Json{{"version", "1"}}, replies.channel("bad")));
    dispatcher.dispatch_command(request("read_file", Json{{"path", "/a"}},
                                        [&, channel = replies.channel("sync")](CommandReply reply) {
                                          channel(std::move(reply));
                                          // The sync reply is recorded first and only then
                                          // releases the blocked async body. Each request gets one
                                          // reply, so set_value runs once.
                                          sync_answered.set_value();
                                        }));
    // While the async body is still blocked, at least two replies must come in: the bad-argument
    // reply and the sync one. "sync" has to be among them.
    auto early = replies.wait_for(2);
    bool sync_before_async = false;
    for (const auto& [tag, reply] : early) sync_before_async |= tag == "sync";
    EXPECT_TRUE(sync_before_async);
  }
  auto seen = replies.wait_for(3);
  ASSERT_EQ(seen.size(), 3u);
  std::map<std::string, CommandReply> by_tag(seen.begin(), seen.end());
  EXPECT_EQ(by_tag["async"], success_reply("\"1.4.3\""));
  // The refusal text names the missing key and the command twice: once in the prefix and once in
  // the decoder's own message.
  EXPECT_EQ(by_tag["bad"], failure_reply("invalid args `currentVersion` for command `check_for_update`: command "
                                         "check_for_update missing required key currentVersion"));
  EXPECT_EQ(by_tag["sync"], success_reply("\"sync\""));
}

TEST(CommandDispatcher, ASlowSyncCommandHoldsUpNeitherTheFrontendReplyNorSearchesNorRebuilds) {
  // The slow save on the command thread waits until each of the others has run; one
  // queued behind it would leave it waiting out its limit.
  auto registry = std::make_shared<CommandRegistry>();
  std::mutex mutex;
  std::condition_variable changed;
  std::set<std::string> ran;
  std::thread::id frontend_thread;
  auto mark = [&](std::string name) {
    return [&, name](NoArguments&, AppHandle&) -> BodyResult {
      std::lock_guard lock(mutex);
      ran.insert(name);
      if (name == "agent_frontend_reply") frontend_thread = std::this_thread::get_id();
      changed.notify_all();
      return null_result();
    };
  };
  ASSERT_TRUE(registry->add<NoArguments>("write_file", [&](NoArguments&, AppHandle&) -> BodyResult {
    std::unique_lock lock(mutex);
    // The save succeeds only if all three other bodies have run while it holds the command thread.
    if (!changed.wait_for(lock, std::chrono::seconds(30), [&] { return ran.size() == 3; })) {
      return core::refuse("held them up");
    }
    return null_result();
  }));
  for (const char* name : {"agent_frontend_reply", "search_vault", "rebuild_vault_link_index"}) {
    ASSERT_TRUE(registry->add<NoArguments>(name, mark(name)));
  }
  Replies replies;
  {
    CommandDispatcher dispatcher(registry);
    dispatcher.dispatch_command(request("write_file", Json{{"path", "/a"}, {"content", "x"}}, replies.channel("save")));
    auto reply = request("agent_frontend_reply", Json{{"id", "1"}, {"response", nullptr}}, replies.channel("reply"));
    // The window is set on this one request only.
    reply.window = "main";
    dispatcher.dispatch_command(std::move(reply));
    dispatcher.dispatch_command(request("search_vault", Json{{"vaultPath", "/v"}, {"query", "q"}}, replies.channel("search")));
    dispatcher.dispatch_command(request("rebuild_vault_link_index", Json{{"vaultPath", "/v"}}, replies.channel("rebuild")));
  }
  auto seen = replies.wait_for(4);
  std::map<std::string, CommandReply> by_tag(seen.begin(), seen.end());
  EXPECT_EQ(by_tag["save"], success_reply("null"));
  // The frontend reply body must run inline, inside dispatch_command on the test's thread.
  EXPECT_EQ(frontend_thread, std::this_thread::get_id()) << "answered at once, on the caller's thread";
}

TEST(CommandDispatcher, BodyErrorsReachThePageAsTheyAre) {
  auto registry = std::make_shared<CommandRegistry>();
  ASSERT_TRUE(registry->add<PathArg>("read_file", [](PathArg& arguments, AppHandle&) -> BodyResult {
    if (arguments.path == "throw") throw std::runtime_error("boom");
    // A refusal with a fault renders as "summary: code: detail", as the second case expects.
    if (arguments.path == "busy") return core::refuse("写入失败", core::new_fault("APP_BUSY", "稍后重试"));
    return core::refuse("读取失败", "No such file or directory (os error 2)");
  }));
  struct Case {
    std::string name;
    Json payload;
    CommandReply reply;
  };
  const std::vector<Case> cases = {
      // A body's fault reaches the page as its text; a body that throws still answers.
      {"read_file", Json{{"path", "/x"}}, failure_reply("读取失败: No such file or directory (os error 2)")},
      {"read_file", Json{{"path", "busy"}}, failure_reply("写入失败: APP_BUSY: 稍后重试")},
      {"read_file", Json{{"path", "throw"}}, failure_reply("命令执行失败: boom")},
  };
  // Each case uses a fresh Replies and dispatcher, so index 0 is always that case's own reply.
  for (const auto& c : cases) {
    Replies replies;
    {
      CommandDispatcher dispatcher(registry);
      dispatcher.dispatch_command(request(c.name, c.payload, replies.channel(c.name)));
    }
    auto seen = replies.wait_for(1);
    ASSERT_EQ(seen.size(), 1u);
    // The payload is printed when a case fails, to tell the cases apart.
    EXPECT_EQ(seen[0].second, c.reply) << c.payload.dump();
  }
}

}  // namespace
}  // namespace qvl::app
