#pragma once

#include <span>
#include <string_view>

namespace qvl::app {

enum class CommandMode {
  kSync,   // one at a time, in arrival order, on the command thread
  kAsync,  // its own task on the pool; replies when its body has finished
  // Runs at once on the thread that dispatched it, ahead of everything queued: only for a
  // body that never waits (it hands an answer to a request already waiting), which must
  // not sit behind a slow command on the command thread.
  kImmediate,
};

struct CommandSpec {
  std::string_view name;
  CommandMode mode;
  // A sync command whose body runs long (it waits for a child program, or walks a whole
  // vault under that vault's own lock) runs on the pool, so it never holds up the command
  // thread.
  bool on_pool = false;
};

// The page's whole command vocabulary, 58 commands, with how each one runs. Its
// arguments come with its body: the library that owns the command registers both
// (CommandRegistry::add). A command answers only once its body is registered; until then
// its name is as unknown as any other.
std::span<const CommandSpec> command_table();

// The row of `name`, compared exactly and case-sensitively; none when it is unknown.
const CommandSpec* find_command_spec(std::string_view name);

// Whether only the "main" window may call `name`: the agent bridge's commands, which
// answer or forge editor answers and reach the grant. A print window shows rendered note
// HTML that an assistant may have written, and must not reach them.
bool command_needs_main_window(std::string_view name);

}  // namespace qvl::app
