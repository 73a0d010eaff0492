#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace qvl::app {

// How one argument is read out of the page's JSON object.
enum class ArgumentKind {
  kText,            // a JSON string, taken as is
  kOptionalText,    // a JSON string; absent or null gives none
  kOptionalU64,     // a non-negative JSON integer; absent or null gives none
  kByteList,        // an array of integers 0 to 255
  kOrderMap,        // an object whose values are arrays of strings
  kAnyJson,         // any value, null included; only a missing key fails
  kRecord,          // an object by field names or an array in field order
  kOptionalRecord,  // a record; absent or null gives none
  kRecordList,      // an array of records
};

struct ArgumentSpec {
  std::string_view key;
  ArgumentKind kind;
  // For kRecord and kRecordList: the record's name ("AppConfig", "ZipArchiveEntry").
  std::string_view record = {};
};

enum class CommandMode {
  kSync,   // one at a time, in arrival order, on the command thread
  kAsync,  // its own task on the pool; replies when its body has finished
  // Runs at once on the thread that dispatched it, ahead of everything queued: only for a
  // body that never waits (it hands an answer to a request already waiting), which must
  // not sit behind a slow command on the command thread.
  kImmediate,
};

// How the body's value becomes the reply.
enum class ReplyShape {
  kAsIs,
  // The body answers the stored WebDAV settings; the page sees them without the
  // password, with `hasPassword` in its place.
  kWebDavView,
};

struct CommandSpec {
  std::string_view name;
  CommandMode mode;
  // Only the arguments the page sends, in reading order. The application handle and
  // the managed state are never read from the payload.
  std::vector<ArgumentSpec> arguments;
  // A sync command whose body runs long (it waits for a child program, or walks a whole
  // vault under that vault's own lock) runs on the pool, so it never holds up the command
  // thread.
  bool on_pool = false;
  ReplyShape reply = ReplyShape::kAsIs;
};

// The page's whole command vocabulary, 58 commands. A command answers only once its
// body is registered; until then its name is as unknown as any other.
std::span<const CommandSpec> command_table();

// The row of `name`, compared exactly and case-sensitively; none when it is unknown.
const CommandSpec* find_command_spec(std::string_view name);

// Whether only the "main" window may call `name`: the agent bridge's commands, which
// answer or forge editor answers and reach the grant. A print window shows rendered note
// HTML that an assistant may have written, and must not reach them.
bool command_needs_main_window(std::string_view name);

}  // namespace qvl::app
