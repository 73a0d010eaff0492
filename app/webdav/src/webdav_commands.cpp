/*
 * Registers the WebDAV page's commands in the CommandRegistry. Each lambda receives its decoded
 * arguments and calls the matching settings, push or connection-test function. It turns the value
 * into a JSON body or passes the error string on. Registration stops at the first add that fails
 * and returns that failure, so the commands after it are not registered.
 */
#include "webdav_commands.h"

#include "webdav_config_store.h"
#include "webdav_connection_test.h"
#include "webdav_push.h"

namespace qvl::app {
namespace {

// Both push commands share this body and differ only in the captured trigger. With kSchedule the
// push honours whether scheduled pushing is on; with kManual it runs in any case.
auto push_body(PushTrigger trigger) {
  return [trigger](VaultPathArgs& arguments, AppHandle&) -> TextBodyResult {
    auto pushed = push_vault_to_webdav(arguments.vault_path, trigger);
    if (!pushed) return std::unexpected(pushed.error());
    return json_result(webdav_push_result_value(*pushed));
  };
}

}  // namespace

std::expected<void, std::string> register_webdav_commands(CommandRegistry& registry) {
  auto load = [](NoArguments&, AppHandle&) -> TextBodyResult {
    auto view = load_webdav_config();
    if (!view) return std::unexpected(view.error());
    return json_result(*view);
  };
  if (auto added = registry.add<NoArguments>("load_webdav_config", load); !added) return added;
  auto save = [](SaveWebDavConfigArgs& arguments, AppHandle&) -> TextBodyResult {
    auto view = save_webdav_config(arguments.config);
    if (!view) return std::unexpected(view.error());
    return json_result(*view);
  };
  if (auto added = registry.add<SaveWebDavConfigArgs>("save_webdav_config", save); !added) return added;
  auto clear = [](NoArguments&, AppHandle&) -> TextBodyResult {
    if (auto cleared = clear_webdav_password(); !cleared) return std::unexpected(cleared.error());
    // clear answers JSON null rather than a view of the settings.
    return null_result();
  };
  if (auto added = registry.add<NoArguments>("clear_webdav_password", clear); !added) return added;
  // The timer's command uses kSchedule and the "立即备份" button's command uses kManual.
  if (auto added = registry.add<VaultPathArgs>("push_vault_to_webdav", push_body(PushTrigger::kSchedule)); !added) {
    return added;
  }
  if (auto added = registry.add<VaultPathArgs>("backup_vault_to_webdav", push_body(PushTrigger::kManual)); !added) {
    return added;
  }
  auto test = [](TestWebDavConnectionArgs& arguments, AppHandle&) -> TextBodyResult {
    auto tested = test_webdav_connection(arguments.config);
    if (!tested) return std::unexpected(tested.error());
    return json_result(webdav_test_result_value(*tested));
  };
  return registry.add<TestWebDavConnectionArgs>("test_webdav_connection", test);
}

}  // namespace qvl::app
