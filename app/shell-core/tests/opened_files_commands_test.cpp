/*
 * Registers take_opened_files on a registry and calls it through a CommandDispatcher whose reply
 * callback fulfils a promise. It checks that the queued paths come back once as a JSON array.
 */
#include "shell-core/opened_files_commands.h"

#include <gtest/gtest.h>

#include <future>

#include "commands/command_dispatcher.h"

namespace qvl::shell {
namespace {

// Through the real dispatcher, as the page calls it.
TEST(TakeOpenedFiles, AnswersTheQueueOnceThenAnEmptyArray) {
  auto state = std::make_shared<OpenedFilesState>();
  state->queue({"/v/a.md", "/v/笔记.md"});
  auto registry = std::make_shared<app::CommandRegistry>();
  ASSERT_TRUE(register_opened_files_commands(*registry, state));
  app::CommandDispatcher dispatcher(registry);
  // Each call blocks on its future until the reply arrives; the second call must see the queue
  // already drained.
  auto call = [&] {
    std::promise<app::CommandReply> reply;
    dispatcher.dispatch_command(app::CommandRequest{"take_opened_files", core::Json::object(),
                                                    std::make_shared<app::AppHandle>(),
                                                    [&](app::CommandReply r) { reply.set_value(std::move(r)); }});
    return reply.get_future().get();
  };
  EXPECT_EQ(call(), (app::CommandReply{true, R"(["/v/a.md","/v/笔记.md"])"}));
  EXPECT_EQ(call(), (app::CommandReply{true, "[]"}));
}

}  // namespace
}  // namespace qvl::shell
