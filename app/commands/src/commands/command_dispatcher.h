#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "commands/command_registry.h"
#include "commands/command_request.h"
#include "commands/task_queue.h"

namespace qvl::app {

inline constexpr std::size_t kCommandPoolThreads = 4;

// "Command {name} not found", the reply to a name that has no registered body.
std::string command_not_found_text(std::string_view name);
// "Command {name} not allowed by ACL", the reply to a window that may not call it.
std::string command_not_allowed_text(std::string_view name);

// Routes the page's calls to their bodies. Synchronous bodies run one at a time, in
// arrival order, on the command thread, never on the caller's (the UI's) thread;
// asynchronous ones, and the long synchronous ones the table marks, each on a task of a
// small pool, so they never hold up the command thread; immediate ones at once on the
// caller's thread. Arguments are decoded where the body runs. Every request gets exactly
// one reply, sent from the thread that finished it.
class CommandDispatcher {
 public:
  explicit CommandDispatcher(std::shared_ptr<const CommandRegistry> registry,
                             std::size_t pool_threads = kCommandPoolThreads);
  // Waits for every request already dispatched to be replied.
  ~CommandDispatcher();

  // Never blocks on a body. The name is matched exactly, byte for byte; an unknown name
  // (or one whose body is not registered) is replied at once with
  // command_not_found_text and runs nothing. A command that only the "main" window may
  // call (command_needs_main_window), called from any other window, is replied at once
  // with command_not_allowed_text and runs nothing.
  void dispatch_command(CommandRequest request);

 private:
  std::shared_ptr<const CommandRegistry> registry_;
  // Declared last: destroyed first, so their threads finish before the registry goes.
  TaskQueue pool_;
  TaskQueue command_thread_;
};

// Decodes, runs and replies one request on the calling thread: what a dispatched
// request's task does.
void run_command(const RegisteredCommand& command, CommandRequest request);

}  // namespace qvl::app
