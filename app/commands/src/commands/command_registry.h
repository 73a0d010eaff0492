#pragma once

#include <concepts>
#include <expected>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/argument_decoding.h"
#include "base/fault.h"
#include "base/json.h"
#include "commands/command_arguments.h"
#include "commands/command_request.h"
#include "commands/command_table.h"

namespace qvl::app {

// A body's answer: its value as compact JSON text, or its fault, which the dispatcher
// turns into the text the page receives.
using BodyResult = core::Result<std::string>;
// Judges one argument's text before a body runs; its fault is the page's reply.
using ArgumentGuard = std::function<core::Result<void>(std::string_view value, AppHandle& app)>;

// A value as the compact JSON text a body answers.
std::string json_result(const core::Json& value);
std::string json_result(const core::OrderedJson& value);
std::string null_result();

// A guard put in front of a body, on the text argument `key`.
struct ArgumentCheck {
  std::string_view key;
  ArgumentGuard guard;
};

// A command as registered: its row, its arguments (from its struct's field table), and
// what runs it.
struct RegisteredCommand {
  const CommandSpec* spec;
  std::vector<ArgumentSpec> arguments;
  // Decodes the payload, lets every check judge its argument, then runs the body.
  std::function<BodyResult(const CommandPayload& payload, AppHandle& app, std::span<const ArgumentCheck> checks)> run;
  // Decodes the payload and runs nothing: the decoding's refusal, if any.
  std::function<core::Result<void>(const CommandPayload& payload)> decode;
  std::vector<ArgumentCheck> checks;
};

// The bodies the subsystems register, each with its row of the command table and its
// argument struct. The dispatcher answers only names found here; any other name, in the
// table or not, gets "Command {} not found".
class CommandRegistry {
 public:
  // Registers `body`, called as body(Args& arguments, AppHandle& app) -> BodyResult with
  // the arguments decoded from the page's payload. Fails (with a text for the developer)
  // when `name` is not in the command table or is already registered: a program whose
  // table and bodies disagree must not start.
  template <CommandArguments Args, class Body>
    requires std::is_invocable_r_v<BodyResult, const Body&, Args&, AppHandle&>
  std::expected<void, std::string> add(std::string_view name, Body body) {
    // The table's own spelling of the name outlives the caller's.
    const CommandSpec* spec = find_command_spec(name);
    if (spec) name = spec->name;
    auto run = [name, body = std::move(body)](const CommandPayload& payload, AppHandle& app,
                                              std::span<const ArgumentCheck> checks) -> BodyResult {
      auto arguments = decode_arguments<Args>(name, payload);
      if (!arguments) return std::unexpected(std::move(arguments.error()));
      for (const ArgumentCheck& check : checks) {
        const std::string* value = text_argument(*arguments, check.key);
        if (!value) continue;
        if (auto passed = check.guard(*value, app); !passed) return std::unexpected(passed.error());
      }
      return body(*arguments, app);
    };
    auto decode = [name](const CommandPayload& payload) -> core::Result<void> {
      auto arguments = decode_arguments<Args>(name, payload);
      if (!arguments) return std::unexpected(std::move(arguments.error()));
      return {};
    };
    return add_row(name, argument_specs<Args>(), std::move(run), std::move(decode));
  }

  // Puts `guard` in front of every body registered so far that reads the text argument
  // `key` (required or optional; an absent optional one is not judged), except the
  // commands named in `exempt`: the body runs only when the guard lets the value pass.
  void guard_argument(std::string_view key, std::span<const std::string_view> exempt, ArgumentGuard guard);

  const RegisteredCommand* find(std::string_view name) const;
  // Every registered command by name, with its row and its arguments.
  const std::map<std::string, RegisteredCommand, std::less<>>& commands() const { return commands_; }

 private:
  std::expected<void, std::string> add_row(std::string_view name, std::vector<ArgumentSpec> arguments,
                                           decltype(RegisteredCommand::run) run,
                                           decltype(RegisteredCommand::decode) decode);

  // The text argument `key` of `arguments`; null when it has none or it is an absent
  // optional one.
  template <class Args>
  static const std::string* text_argument(const Args& arguments, std::string_view key) {
    const std::string* found = nullptr;
    auto look = [&](const auto& field) {
      if (found || field.key != key) return;
      const auto& value = arguments.*field.member;
      using T = std::remove_cvref_t<decltype(value)>;
      if constexpr (std::same_as<T, std::string>) {
        found = &value;
      } else if constexpr (std::same_as<T, std::optional<std::string>>) {
        if (value) found = &*value;
      }
    };
    std::apply([&](const auto&... field) { (look(field), ...); }, Args::kArguments);
    return found;
  }

  std::map<std::string, RegisteredCommand, std::less<>> commands_;
};

}  // namespace qvl::app
