// The decoding of the page's arguments, for every command the desktop program registers,
// with its own registration (field tables and record readers); nothing runs. The page
// is web content, and a page that went wrong (or was made to) can send any payload. The
// input's first line names the command (a name that is none picks one by its bytes), the
// rest is the payload: JSON when it reads as JSON, else raw bytes. A refusal names one of
// the command's own keys, and a required key that the payload lacks is always refused.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

#include "program/app_context.h"
#include "base/fault.h"
#include "base/json_reader.h"
#include "fuzz_support.h"
#include "program/register_commands.h"

namespace {

using namespace qvl::app;

const CommandRegistry& desktop() {
  static auto registry = [] {
    // A configuration folder of its own, so that nothing reaches the user's settings.
    static qvl::fuzz::FixtureFolder config;
    auto made = register_desktop_commands(app_context_on(config.path()));
    QVL_FUZZ_CHECK(made.has_value());
    return *made;
  }();
  return *registry;
}

bool holds_key(const CommandPayload& payload, std::string_view key) {
  const auto* json = std::get_if<qvl::core::Json>(&payload);
  return json && json->is_object() && json->contains(key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = qvl::fuzz::as_text(data, size);
  std::string_view name = qvl::fuzz::take_line(input);
  const auto& commands = desktop().commands();
  auto command = commands.find(name);
  if (command == commands.end()) {
    command = std::next(commands.begin(),
                        static_cast<std::ptrdiff_t>(std::hash<std::string_view>{}(name) % commands.size()));
  }
  const RegisteredCommand& registered = command->second;

  CommandPayload payload = RawBytes{std::string(input)};
  if (auto json = qvl::core::read_json(input)) payload = std::move(*json);

  auto decoded = registered.decode(payload);
  bool lacks_required = false;
  for (const ArgumentSpec& argument : registered.arguments) {
    if (!argument.optional() && !holds_key(payload, argument.key)) lacks_required = true;
  }
  if (decoded) {
    QVL_FUZZ_CHECK(!lacks_required);
    QVL_FUZZ_CHECK(!std::holds_alternative<RawBytes>(payload) || registered.arguments.empty());
    return 0;
  }
  bool names_own_key = false;
  for (const ArgumentSpec& argument : registered.arguments) {
    std::string prefix = "invalid args `" + std::string(argument.key) + "` for command `" + command->first + "`: ";
    if (qvl::core::fault_to_string(decoded.error()).starts_with(prefix)) names_own_key = true;
  }
  QVL_FUZZ_CHECK(names_own_key);
  return 0;
}
