#pragma once

#include <expected>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "argument_decoding.h"
#include "base/json.h"
#include "command_request.h"
#include "command_table.h"
#include "decoded_arguments.h"

namespace qvl::app {

// A body's answer: its value as compact JSON text, or its error text as the page sees it.
using BodyResult = std::expected<std::string, std::string>;
using CommandBody = std::function<BodyResult(DecodedArguments& arguments, AppHandle& app)>;
// Judges one argument's text before a body runs; the error is the page's reply.
using ArgumentGuard = std::function<std::expected<void, std::string>(std::string_view value, AppHandle& app)>;

BodyResult json_result(const core::Json& value);
BodyResult json_result(const core::OrderedJson& value);
BodyResult null_result();

struct RegisteredCommand {
  const CommandSpec* spec;
  CommandBody body;
};

// The bodies the subsystems register, keyed by their row of the command table. The
// dispatcher answers only names found here; any other name, in the table or not, gets
// "Command {} not found".
class CommandRegistry {
 public:
  // Fails (with a text for the developer) when `name` is not in the command table, is
  // already registered, or reads a record whose reader is not registered yet: a program
  // whose table and bodies disagree must not start.
  std::expected<void, std::string> add(std::string_view name, CommandBody body);
  // The reader of the record kind `record` (as named in the table). Register readers
  // before the commands that use them.
  std::expected<void, std::string> add_record(std::string_view record, RecordReader reader);

  // Puts `guard` in front of every body registered so far that reads the text argument
  // `key` (required or optional; an absent optional one is not judged), except the
  // commands named in `exempt`: the body runs only when the guard lets the value pass.
  void guard_argument(std::string_view key, std::span<const std::string_view> exempt, ArgumentGuard guard);

  const RegisteredCommand* find(std::string_view name) const;
  const RecordReaders& records() const { return records_; }

 private:
  std::map<std::string, RegisteredCommand, std::less<>> commands_;
  RecordReaders records_;
};

}  // namespace qvl::app
