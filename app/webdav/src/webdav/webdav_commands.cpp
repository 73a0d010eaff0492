/*
 * Registers the page's WebDAV commands with the command registry. Each command is a lambda that
 * calls a settings, push or test function and wraps the answer as a JSON body, or passes the fault
 * on unchanged. All six commands share the one store made here through copies of its shared_ptr,
 * so the store lives as long as any registered body. Registration stops at the first add the
 * registry refuses and returns that error.
 */
#include "webdav/webdav_commands.h"

#include "webdav/webdav_config_store.h"
#include "webdav/webdav_connection_test.h"
#include "webdav/webdav_push.h"

namespace qvl::app {
namespace {

// Both push commands come from here and differ only in the trigger. With kSchedule the push
// refuses when the settings are not enabled; with kManual it sends regardless. The store pointer
// and the clock are copied into the lambda, so the body does not depend on this call's arguments
// after it returns.
auto push_body(std::shared_ptr<WebDavConfigStore> settings, PushTrigger trigger, WallClock clock) {
  return [settings, trigger, clock](VaultPathArgs& arguments, AppHandle&) -> BodyResult {
    auto pushed = push_vault_to_webdav(*settings, arguments.vault_path, trigger, clock);
    if (!pushed) return std::unexpected(pushed.error());
    return json_result(webdav_push_result_value(*pushed));
  };
}

}  // namespace

std::expected<void, std::string> register_webdav_commands(CommandRegistry& registry, const SettingsFolder& folder,
                                                          const FolderCredentials& credentials, const WallClock& clock) {
  // The store is made once per registration. Every command below holds a copy of this pointer, so
  // they all read and write the same store.
  std::shared_ptr<WebDavConfigStore> settings = new_webdav_config_store(folder, credentials);
  auto load = [settings](NoArguments&, AppHandle&) -> BodyResult {
    auto view = load_webdav_config(*settings);
    if (!view) return std::unexpected(view.error());
    return json_result(*view);
  };
  if (auto added = registry.add<NoArguments>("load_webdav_config", load); !added) return added;
  auto save = [settings](SaveWebDavConfigArgs& arguments, AppHandle&) -> BodyResult {
    auto view = save_webdav_config(*settings, arguments.config);
    if (!view) return std::unexpected(view.error());
    return json_result(*view);
  };
  if (auto added = registry.add<SaveWebDavConfigArgs>("save_webdav_config", save); !added) return added;
  auto clear = [settings](NoArguments&, AppHandle&) -> BodyResult {
    // Clearing removes only the stored password, and the command answers null rather than a view.
    if (auto cleared = clear_webdav_password(*settings); !cleared) return std::unexpected(cleared.error());
    return null_result();
  };
  if (auto added = registry.add<NoArguments>("clear_webdav_password", clear); !added) return added;
  if (auto added = registry.add<VaultPathArgs>("push_vault_to_webdav", push_body(settings, PushTrigger::kSchedule, clock)); !added) {
    return added;
  }
  if (auto added = registry.add<VaultPathArgs>("backup_vault_to_webdav", push_body(settings, PushTrigger::kManual, clock)); !added) {
    return added;
  }
  auto test = [settings](TestWebDavConnectionArgs& arguments, AppHandle&) -> BodyResult {
    auto tested = test_webdav_connection(*settings, arguments.config);
    if (!tested) return std::unexpected(tested.error());
    return json_result(webdav_test_result_value(*tested));
  };
  // The last add's result is the function's result, so success here means all six names were
  // added.
  return registry.add<TestWebDavConnectionArgs>("test_webdav_connection", test);
}

}  // namespace qvl::app
