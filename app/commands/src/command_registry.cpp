/*
 * Pairs command bodies with their rows of the command table and keeps the record readers those
 * rows name. Both are checked at registration, so a mismatch comes back as an error text before
 * anything is dispatched. Readers must be added before the commands that read them. guard_argument
 * wraps only the bodies present when it is called, so it must come after the add calls it should
 * cover.
 */
#include "command_registry.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/json_writer.h"

namespace qvl::app {

BodyResult json_result(const core::Json& value) { return core::compact_json(value); }
// OrderedJson keeps insertion order, while Json is written with its keys sorted.
BodyResult json_result(const core::OrderedJson& value) { return core::compact_json(value); }
// The literal JSON text null, for bodies that answer no value.
BodyResult null_result() { return std::string("null"); }

std::expected<void, std::string> CommandRegistry::add(std::string_view name, CommandBody body) {
  const CommandSpec* spec = find_command_spec(name);
  if (!spec) return std::unexpected(fmt::format("command {} is not in the command table", name));
  if (commands_.contains(name)) return std::unexpected(fmt::format("command {} is registered twice", name));
  for (const auto& argument : spec->arguments) {
    // Only arguments that name a record are checked, and the reader must already be registered.
    if (!argument.record.empty() && !records_.contains(argument.record)) {
      return std::unexpected(fmt::format("command {} reads {}, which has no reader", name, argument.record));
    }
  }
  commands_.emplace(std::string(name), RegisteredCommand{spec, std::move(body)});
  return {};
}

std::expected<void, std::string> CommandRegistry::add_record(std::string_view record, RecordReader reader) {
  if (records_.contains(record)) return std::unexpected(fmt::format("record {} is registered twice", record));
  records_.emplace(std::string(record), std::move(reader));
  return {};
}

void CommandRegistry::guard_argument(std::string_view key, std::span<const std::string_view> exempt,
                                     ArgumentGuard guard) {
  for (auto& [name, command] : commands_) {
    // Exempt names are matched exactly against registered names.
    if (std::ranges::find(exempt, std::string_view(name)) != exempt.end()) continue;
    const auto& arguments = command.spec->arguments;
    auto at = std::ranges::find(arguments, key, &ArgumentSpec::key);
    // A command whose argument under `key` is not text is skipped without notice.
    if (at == arguments.end() || (at->kind != ArgumentKind::kText && at->kind != ArgumentKind::kOptionalText)) continue;
    // This is the argument's position in the table row, which equals its index among the decoded
    // values.
    std::size_t index = static_cast<std::size_t>(at - arguments.begin());
    bool optional = at->kind == ArgumentKind::kOptionalText;
    // The old body moves into the new closure. Guarding two keys nests the wrappers, and the later
    // guard runs first.
    command.body = [index, optional, guard, body = std::move(command.body)](DecodedArguments& values,
                                                                             AppHandle& app) -> BodyResult {
      // An absent optional text yields no value and is not judged; a required text always has one.
      const std::optional<std::string> value = optional ? values.optional_text(index) : values.text(index);
      if (value) {
        if (auto passed = guard(*value, app); !passed) return std::unexpected(passed.error());
      }
      return body(values, app);
    };
  }
}

// The returned pointer refers into the map node, and no method shown here removes nodes.
const RegisteredCommand* CommandRegistry::find(std::string_view name) const {
  auto found = commands_.find(name);
  return found == commands_.end() ? nullptr : &found->second;
}

}  // namespace qvl::app
