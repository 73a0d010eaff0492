/*
 * Turns each call of the page into exactly one reply. dispatch_command looks the name up in the
 * registry and refuses unknown names, and `agent_` commands from windows other than "main", on the
 * caller's thread. It then runs immediate commands in place and queues the rest, whole, on either
 * the pool or the command thread. run_command is where every path that runs a body ends: it calls
 * RegisteredCommand::run and turns a value, a fault or a thrown exception into the one reply.
 */
#include "commands/command_dispatcher.h"

#include <exception>

#include <fmt/format.h>

namespace qvl::app {

std::string command_not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

std::string command_not_allowed_text(std::string_view name) {
  return fmt::format("Command {} not allowed by ACL", name);
}

CommandDispatcher::CommandDispatcher(std::shared_ptr<const CommandRegistry> registry, std::size_t pool_threads)
    : registry_(std::move(registry)), pool_(pool_threads), command_thread_(1) {}

CommandDispatcher::~CommandDispatcher() = default;

void CommandDispatcher::dispatch_command(CommandRequest request) {
  const RegisteredCommand* command = registry_->find(request.name);
  if (!command) {
    auto reply = std::move(request.reply);
    reply(failure_reply(command_not_found_text(request.name)));
    return;
  }
  // This check runs after the lookup. So "agent_history" from window "print-1" is refused as not
  // allowed, while an unregistered "agent_x" from that window is refused as not found.
  if (command_needs_main_window(request.name) && request.window != "main") {
    auto reply = std::move(request.reply);
    reply(failure_reply(command_not_allowed_text(request.name)));
    return;
  }
  if (command->spec->mode == CommandMode::kImmediate) {
    run_command(*command, std::move(request));
    return;
  }
  // The request moves into the task whole; the registry outlives both queues.
  auto task = [command, request = std::move(request)]() mutable { run_command(*command, std::move(request)); };
  // For example, search_vault (kSync with a third value true) and chat_completion (kAsync) go to
  // the pool, and read_file (kSync alone) goes to the command thread.
  bool pooled = command->spec->mode == CommandMode::kAsync || command->spec->on_pool;
  (pooled ? pool_ : command_thread_).post(std::move(task));
}

void run_command(const RegisteredCommand& command, CommandRequest request) {
  // The channel is taken out before the body runs, so it is called once below whatever the body
  // does.
  auto reply = std::move(request.reply);
  CommandReply answer;
  try {
    AppHandle fallback;
    // A request with no handle gets a fresh, empty handle that lives only for this call: no agent
    // state, and no exit or emit_to_main.
    AppHandle& app = request.app ? *request.app : fallback;
    auto result = command.run(request.payload, app, command.checks);
    answer = result ? success_reply(std::move(*result)) : failure_reply(result.error());
  } catch (const std::exception& error) {
    // A body that throws still answers, so the page's call never hangs.
    answer = failure_reply(core::context_fault("命令执行失败", error.what()));
  }
  reply(std::move(answer));
}

}  // namespace qvl::app
