/*
 * Holds the registered commands and their guards. add_row admits a name only when it is in the
 * command table and not yet registered. guard_argument later attaches checks to commands that
 * already exist, and find serves the dispatcher's exact-name lookup.
 */
#include "commands/command_registry.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/json_writer.h"

namespace qvl::app {

std::string json_result(const core::Json& value) { return core::compact_json(value); }
std::string json_result(const core::OrderedJson& value) { return core::compact_json(value); }
// This is the literal text the page parses as JSON null.
std::string null_result() { return std::string("null"); }

std::expected<void, std::string> CommandRegistry::add_row(std::string_view name, std::vector<ArgumentSpec> arguments,
                                                          decltype(RegisteredCommand::run) run,
                                                          decltype(RegisteredCommand::decode) decode) {
  const CommandSpec* spec = find_command_spec(name);
  if (!spec) return std::unexpected(fmt::format("command {} is not in the command table", name));
  if (commands_.contains(name)) return std::unexpected(fmt::format("command {} is registered twice", name));
  // Checks start empty. Only a guard_argument call made after this add reaches the command.
  commands_.emplace(std::string(name),
                    RegisteredCommand{spec, std::move(arguments), std::move(run), std::move(decode), {}});
  return {};
}

void CommandRegistry::guard_argument(std::string_view key, std::span<const std::string_view> exempt,
                                     ArgumentGuard guard) {
  for (auto& [name, command] : commands_) {
    if (std::ranges::find(exempt, std::string_view(name)) != exempt.end()) continue;
    auto at = std::ranges::find(command.arguments, key, &ArgumentSpec::key);
    // Only required or optional text arguments are guarded. A key held as core::Json, a record or
    // a byte list is skipped.
    if (at == command.arguments.end() || (at->kind != ArgumentKind::kText && at->kind != ArgumentKind::kOptionalText)) {
      continue;
    }
    // Calling guard_argument twice for the same key adds two checks, and both must pass.
    command.checks.push_back({at->key, guard});
  }
}

const RegisteredCommand* CommandRegistry::find(std::string_view name) const {
  auto found = commands_.find(name);
  // The std::less<> comparator lets a string_view be looked up without building a std::string; the
  // match is byte for byte.
  return found == commands_.end() ? nullptr : &found->second;
}

}  // namespace qvl::app
