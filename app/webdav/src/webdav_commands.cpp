#include "webdav_commands.h"

#include "webdav_config_store.h"
#include "webdav_config_view.h"
#include "webdav_connection_test.h"
#include "webdav_push.h"

namespace qvl::app {
namespace {

CommandBody push_body(PushTrigger trigger) {
  return [trigger](DecodedArguments& arguments, AppHandle&) -> BodyResult {
    auto pushed = push_vault_to_webdav(arguments.text(0), trigger);
    if (!pushed) return std::unexpected(pushed.error());
    return json_result(webdav_push_result_value(*pushed));
  };
}

}  // namespace

std::expected<void, std::string> register_webdav_commands(CommandRegistry& registry) {
  auto added = registry.add_record("WebDavConfig", [](const core::Json& value) -> std::expected<std::any, std::string> {
    auto config = webdav_config_from_value(value, true);
    if (!config) return std::unexpected(config.error());
    return std::any(std::move(*config));
  });
  if (!added) return added;

  std::pair<std::string_view, CommandBody> commands[] = {
      // The command layer turns this record into the page's view, without the password.
      {"load_webdav_config", [](DecodedArguments&, AppHandle&) -> BodyResult { return load_webdav_config(); }},
      {"save_webdav_config",
       [](DecodedArguments& arguments, AppHandle&) -> BodyResult {
         auto saved = save_webdav_config(arguments.record<WebDavConfig>(0));
         if (!saved) return std::unexpected(saved.error());
         return webdav_config_view(*saved);
       }},
      {"clear_webdav_password",
       [](DecodedArguments&, AppHandle&) -> BodyResult {
         if (auto cleared = clear_webdav_password(); !cleared) return std::unexpected(cleared.error());
         return null_result();
       }},
      {"push_vault_to_webdav", push_body(PushTrigger::kSchedule)},
      {"backup_vault_to_webdav", push_body(PushTrigger::kManual)},
      {"test_webdav_connection",
       [](DecodedArguments& arguments, AppHandle&) -> BodyResult {
         auto tested = test_webdav_connection(arguments.optional_record<WebDavConfig>(0));
         if (!tested) return std::unexpected(tested.error());
         return json_result(webdav_test_result_value(*tested));
       }},
  };
  for (auto& [name, body] : commands) {
    if (auto registered = registry.add(name, std::move(body)); !registered) return registered;
  }
  return {};
}

}  // namespace qvl::app
